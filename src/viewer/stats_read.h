// Reading a statistics file for the viewer, never writing it.
//
// The file is opened read-only with deny-write sharing: a shared lock that a
// node's update (which opens deny-read-write) refuses, and that refuses a
// node's update while the viewer reads.  So the viewer always sees a file
// between two updates, never one half written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "viewer/stats_check.h"

struct StatsFile {
    std::string name;
    std::uint64_t size = 0;
    StatsHead head;
    StatsProblems problems;        // empty when sound
    std::vector<StoredCall> calls; // oldest first; read only when sound
};

enum class StatsReadOutcome {
    Read,     // the file was read (file.problems tells whether it is sound)
    Missing,  // no such file
    Busy,     // still held by a node's update after the wait
    Failed,   // any other failure; error says what
};

// Opens name, retrying every 250 ms for up to 10 seconds while a node's
// update holds it (saying so once on standard error), then reads it: the
// head and the size always, the ring only when the head and size are sound.
StatsReadOutcome readStatsFile(const std::string& name, StatsFile& file, std::string& error);

// The attempts and the pause between them.
constexpr int kStatsOpenAttempts = 41;  // the first and 40 more, 250 ms apart
constexpr std::uint32_t kStatsOpenPauseMs = 250;
