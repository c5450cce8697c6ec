// The caller logs of tallyback-stats --import, read side by side: each log
// in parts of some megabytes, each part on its own thread, read in pieces
// from the file and parsed in place (log_sessions.h), each session screened
// and encoded as the history holds it.  Nothing is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "screening/noshow_lists.h"
#include "stats/history_format.h"

struct ImportLog {
    std::string name;
    std::int16_t node = 0;
};

// A session as a run would store it, ready for the history.
struct ImportedCall {
    std::int64_t end = 0;  // the minute it ended (civil_date.h)
    unsigned char record[kHistoryRecordSize];
    bool leftOut = false;  // for the caller: the history or an earlier log holds it
};

// The sessions of one part of a log that are to go in, in log order.
struct ImportPart {
    std::size_t log = 0;  // its index in the logs given
    std::vector<ImportedCall> calls;
};

struct ImportCounts {
    std::size_t read = 0, listZero = 0, unparsable = 0, undated = 0;
};

struct ImportReading {
    std::vector<ImportPart> parts;  // by log, in the order given, then by place: every part planned
    ImportCounts counts;
    // The first log, in the order given, that could not be read, and why
    // ("cannot read LOG: WHY"); empty when all were read.
    std::string failure;
};

// A part of a log: records first up to end of a log of size bytes.  A node
// writes its log a whole record at a time at its end, so that a log whose
// size is no multiple of a record is most likely a copy taken meanwhile,
// whose last record is cut short: its records are counted from its start.
// Where the separator lines of its first records stand a remainder's length
// further on, the remainder lies before them and the records are counted
// from the end, as a run counts them.
struct PartPlan {
    std::size_t log = 0;
    std::uint64_t size = 0;  // of the log, when it was looked at
    std::size_t first = 0, end = 0;
    // Where the bytes beyond the whole records lie: at the end, a record cut
    // short; or before the first record, as a run counts a log's records
    // from its end.
    bool cutAtEnd = true;
};

// The parts of the logs, by log in the order given, then by place; each log
// has at least one.  failure as in ImportReading, for a log that is not there.
struct ImportPlan {
    std::vector<PartPlan> parts;
    // For each log: the bytes after its last whole record, a record cut
    // short (a copy taken while a node was writing it), never read; and
    // those before its first, as a run skips them.
    std::vector<std::size_t> cutTails, leadingBytes;
    std::uint64_t bytes = 0;  // of all the logs
    std::string failure;
};

ImportPlan planCallerLogs(const std::vector<ImportLog>& logs);

// Called for each part once it is read whole, on the thread that read it
// (several at once; index: its place in the plan).  Its calls stay where
// they are until the reading is given back and after, its vector moved.
// read: false when the part could not be read (its calls are then not all there).
using PartRead = std::function<void(std::size_t index, ImportPart& part, bool read)>;

// Reads every session of the logs as a run would store it: its files sized,
// the lists applied (list 0 leaves it out), flagged HistoryImported, with
// HistoryKeptOut for list 1.  The parts are read side by side, each log's
// in order and the logs abreast, so that the oldest calls of every log come
// first.  A long import shows how far it has come on standard error, when
// that is a terminal.
ImportReading readCallerLogs(const std::vector<ImportLog>& logs, const ImportPlan& plan,
                             std::int32_t creditDivisor, const NoShowLists& lists,
                             const PartRead& partRead = {});
