// Reading a statistics file without writing it, for the viewer.
//
// The file is opened read-only with deny-write sharing: a shared lock that a
// node's update (which opens deny-read-write) refuses, and that refuses a
// node's update while the file is read.  So the reader always sees a file
// between two updates, never one half written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "record/call_record.h"
#include "stats/stats_check.h"
#include "stats/stats_format.h"

struct StoredCall {
    std::int32_t slot = 0;
    CallRecord record;
};

struct StatsFile {
    std::string name;
    std::uint64_t size = 0;
    StatsHead head;
    StatsVerdict verdict;             // checkStatsFile of the head and the size
    std::vector<StoredCall> calls;    // oldest first; read only when sound
    std::vector<unsigned char> ring;  // the slots as they stand; read only when sound
};

enum class StatsReadOutcome {
    Read,     // the file was read (file.verdict tells whether it is sound)
    Missing,  // no such file
    Busy,     // held by a node's update at every attempt
    Failed,   // any other failure; error says what
};

// How long to keep trying while a node's update holds the file: attempts
// opens, kStatsOpenPauseMs apart, the first of them after a pause too when
// pauseFirst.
struct StatsWait {
    int attempts = 1;
    bool pauseFirst = false;
};

// Opens name and reads it: the head and the size always, the ring only when
// the file is sound.  Prints nothing.
StatsReadOutcome readStatsFile(const std::string& name, const StatsWait& wait, StatsFile& file,
                               std::string& error);

// A statistics file's size and first bytes, judged: the one reading by which
// a node's update decides to write a file and a viewer to show it.
struct JudgedStatsFile {
    std::uint64_t size = 0;
    // The head (or the whole of a shorter file); the whole file when
    // statsVerdictNeedsWholeFile says the head alone cannot tell.
    std::vector<unsigned char> bytes;
    StatsVerdict verdict;  // checkStatsFile of bytes and size
};

enum class StatsJudging {
    Judged,
    NoSize,      // the end of the file could not be found
    Unreadable,  // the file could not be read to its judged length
};

// Reads an open statistics file from its start and judges it; the file
// position is left after the bytes read.
StatsJudging readAndJudgeStatsFile(HFILE handle, JudgedStatsFile& judged);

// A viewer waits up to 10 seconds: the first attempt and 40 more, 250 ms apart.
constexpr int kStatsOpenAttempts = 41;
constexpr std::uint32_t kStatsOpenPauseMs = 250;

// The stored calls of a sound file's ring, oldest first: the slots from
// oldest up to current, counted cyclically, less the all-zero slots (a ring
// that has not filled yet, or slot 0 of a file whose creating session stayed
// out of the ring).  ring holds the lastSlot + 1 slots.
std::vector<StoredCall> storedCalls(const StatsHeader& header, const unsigned char* ring);
