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
#include "stats/record_pieces.h"
#include "stats/ring_sessions.h"
#include "stats/stats_format.h"

// A run appends at most the ring and its own call; twice that is judged
// (read a piece at a time) to find the sound end and the calls already held.  No cut write leaves a
// longer torn tail.
constexpr std::uint64_t kHistoryTailRecords = 2 * (kNewLastSlot + 1) + 2;

// The stored calls of the statistics file this run holds open, oldest
// first, as the keys they are looked up by (ring_sessions.h), then this
// run's own call when it stays out of the ring.  Nothing is decoded and no
// call is held: a history record begins with a call's very bytes, read
// again from its slot for the calls that go in.
struct StoredRing {
    std::size_t slots = 0;             // lastSlot + 1; 0 without a ring
    std::vector<std::int32_t> slotOf;  // each stored call's slot
    std::size_t calls = 0;             // the ring's calls
    RingSessions sessions;             // of those, then of mine when added
    std::vector<std::int64_t> ends;    // each one's endOrder
    unsigned char mine[kCallRecordSize] = {};
    bool mineAdded = false;  // mine is the last call of sessions
    RecordPieces pieces;     // the ring's slots
};

// The history's last sound records before end (a place in the window),
// and where the next record goes.
struct HistoryTail {
    std::uint64_t first = 0;     // the index of the first record looked at
    std::size_t end = 0;         // the records of the window it takes
    std::size_t sound = 0;       // how many of them are sound
    std::uint64_t soundEnd = 0;  // where the next record goes
};

// The history's last records as they stand, each judged; pieces reads them
// again (and those before them) when they are looked at.
struct TailWindow {
    std::vector<bool> sound;
    std::uint64_t first = 0;  // the index of its first record
    RecordPieces pieces;      // the history's records from 0
};

// The calls a run is to append, encoded as history records.
struct RingCatchup {
    std::vector<unsigned char> bytes;  // the records to append
    std::size_t calls = 0;
    std::size_t earlier = 0;  // ring calls other than this run's own
    bool keptOut = false;     // the last of them is a session kept out of the ring
    bool behind = false;      // a history with calls, none of them the ring's
};

// Reads the keys of the ring of the statistics file stats, oldest call
// first, a piece at a time, and adds record to them when skipRing; without
// a ring (ringStored false: a file being made) only record.
APIRET readStoredRing(HFILE stats, bool ringStored, const CallRecord& record, bool skipRing,
                      StoredRing& ring);

// Judges the last kHistoryTailRecords records of a sound history of size
// bytes by their check, read a piece at a time.
APIRET readTailWindow(HFILE history, std::uint64_t size, TailWindow& window);

// Every ring call the history does not hold (the same-session rule), in ring
// order, then the run's own call marked kept out of the ring when it was
// added to ring and is not held already.  The history before tail is read further back, a piece at
// a time, only while calls are missing and records may still hold them.
APIRET ringCallsToAppend(TailWindow& window, const HistoryTail& tail, StoredRing& ring,
                         RingCatchup& catchup);

// The run's judgement of the window: the torn tail is cut off; a damaged
// record with sound records after it stays, unless the ring gives back every
// one of those; tail and catchup are set as ringCallsToAppend sets them.
// *beyond is set, and nothing else, when the window holds no sound record
// but records lie before it: more than a cut write leaves.
APIRET judgeHistoryTail(TailWindow& window, StoredRing& ring, HistoryTail& tail,
                        RingCatchup& catchup, bool* beyond);
