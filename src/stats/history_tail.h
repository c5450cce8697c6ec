// What a run judges of the history before it appends to it: the last
// records as they stand (the torn tail, damage), and which of the ring's
// calls the history lacks, wherever an import may have put the ones it
// holds.  The append's calling sequence is in history_append.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/dos.h"
#include "record/call_record.h"
#include "stats/history_format.h"
#include "stats/stats_format.h"

// A run appends at most the ring and its own call; twice that is read back
// to find the sound end and the calls already held.  No cut write leaves a
// longer torn tail.
constexpr std::uint64_t kHistoryTailRecords = 2 * (kNewLastSlot + 1) + 2;

// The stored calls of the statistics file this run holds open, oldest
// first, as the ring holds their bytes: nothing is decoded, since a history
// record begins with those very bytes.
struct StoredRing {
    std::vector<unsigned char> bytes;
    std::vector<const unsigned char*> calls;
    std::size_t slots = 0;
};

// The history's last sound records, as their bytes, and where the next
// record goes.
struct HistoryTail {
    std::vector<unsigned char> bytes;  // the sound records, damaged ones left out
    std::size_t sound = 0;             // how many
    std::uint64_t first = 0;           // the index of the first record looked at
    std::uint64_t soundEnd = 0;        // where the next record goes
    const unsigned char* record(std::size_t i) const {
        return bytes.data() + i * kHistoryRecordSize;
    }
};

// The history's last records as they stand, each judged.
struct TailWindow {
    std::vector<unsigned char> bytes;
    std::vector<bool> sound;
    std::uint64_t first = 0;  // the index of its first record
};

// The calls a run is to append, encoded as history records.
struct RingCatchup {
    std::vector<unsigned char> bytes;  // the records to append
    std::size_t calls = 0;
    std::size_t earlier = 0;  // ring calls other than this run's own
    bool keptOut = false;     // the last of them is a session kept out of the ring
    bool behind = false;      // a history with calls, none of them the ring's
};

// Reads the ring of the statistics file stats, oldest call first.
APIRET readStoredRing(HFILE stats, StoredRing& ring);

// Reads the last kHistoryTailRecords records of a sound history of size
// bytes, each judged by its check.
APIRET readTailWindow(HFILE history, std::uint64_t size, TailWindow& window);

// Every ring call the history does not hold (the same-session rule), in ring
// order, then record marked kept out of the ring when skipRing and not held
// already.  The history before tail is read further back, a piece at a time,
// only while calls are missing and records may still hold them.
APIRET ringCallsToAppend(HFILE history, const HistoryTail& tail, const StoredRing& ring,
                         const CallRecord& record, bool skipRing, RingCatchup& catchup);

// The run's judgement of the window: the torn tail is cut off; a damaged
// record with sound records after it stays, unless the ring gives back every
// one of those; tail and catchup are set as ringCallsToAppend sets them.
// *beyond is set, and nothing else, when the window holds no sound record
// but records lie before it: more than a cut write leaves.
APIRET judgeHistoryTail(HFILE history, const TailWindow& window, const StoredRing& ring,
                        const CallRecord& record, bool skipRing, HistoryTail& tail,
                        RingCatchup& catchup, bool* beyond);
