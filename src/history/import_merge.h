// The sessions an import read, sorted out against the history: those it
// holds and those read twice are left out (sameStoredSession's fields), the
// rest go in the order they ended, each before the first held call that
// ended later, the held calls keeping their order and their bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "history/held_records.h"
#include "history/import_logs.h"

// The sessions of a history's sound records, sorted for looking them up.
// A merge's next call from one run or part: when it ended, then which; the
// heap's top is the one that ended first, the earlier on a tie.
using NextCall = std::pair<std::int64_t, std::size_t>;
inline constexpr std::greater<NextCall> kLater;

// Puts moved in place of the heap's top and sifts it down once: the top's
// run gave its call and offers its next, cheaper than a pop and a push.
void replaceHeapTop(std::vector<NextCall>& heap, NextCall moved);

struct HeldSessions {
    struct Key {
        std::uint64_t nodeType = 0, start = 0, end = 0, log = 0;
        bool operator<(const Key& o) const;
        bool operator==(const Key& o) const;
    };
    std::vector<Key> keys;
};

HeldSessions::Key sessionKeyOf(const unsigned char record[kCallRecordSize]);
// The key with its node left out: the same for a session whichever node
// holds it (its type, start, end and place in the log).
HeldSessions::Key butNode(HeldSessions::Key key);
bool holds(const HeldSessions& held, const unsigned char record[kCallRecordSize]);

// Marks leftOut every call of the logs' parts (in log order, each part of
// one log, logNodes[log] its node) that held holds or that an earlier call
// is the same session as: a log named twice, or two copies of one.  Within
// one log no two sessions are the same (each stands at its own offset).
// Gives how many are left out.
std::size_t markLeftOut(std::vector<ImportPart>& parts, const std::vector<std::int16_t>& logNodes,
                        const HeldSessions& held);

// The same for the statistics file's calls, a part of their own after the
// logs' (each of any node): left out when held holds them or an earlier call
// of the ring is the same session.  A log's reading of the same session
// never replaces one: the caller leaves the log's out instead.
std::size_t markRingLeftOut(ImportPart& ring, const HeldSessions& held);

// The minute a history record's session ended; a record without a real end
// sorts first, as it cannot be placed.
std::int64_t endOfRecord(const unsigned char record[kCallRecordSize]);

// The new history, made piece by piece: its header, then the held records
// (read from the history as the merge reaches them) as they stand, with the calls of parts not left
// out merged in.  Each part is sorted by end, keeping its order where ends are equal, and the calls
// go in the order they ended, a call of an earlier part first; each before the first held call that
// ended later.
struct MergeRun {
    std::vector<const ImportPart*> parts;  // parts that follow on in order of end
    std::size_t part = 0, call = 0;        // the next call
};

struct HistoryMerge {
    HeldRecords* held = nullptr;
    bool begun = false;  // the header is out
    std::vector<MergeRun> runs;
    // A heap of each run's next call: its end, and the run.
    std::vector<NextCall> next;
};

// Sorts the parts and starts the merge (again, from its start, when called
// once more, held started again too).
void startHistoryMerge(HistoryMerge& merge, HeldRecords& held, std::vector<ImportPart>& parts);
// The next piece of the new history, at most 1 MiB, into piece, and whether
// more follow; giveUp once a held record could not be read (held.failure).
PieceStep nextHistoryPiece(HistoryMerge& merge, std::string& piece);
