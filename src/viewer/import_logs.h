// The caller logs of tallyback-stats --import, read side by side: each log
// in parts of some megabytes, each part on its own thread, read in pieces
// from the file and parsed in place (log_sessions.h), each session screened
// and encoded as the history holds it.  Nothing is written.
#pragma once

#include <cstddef>
#include <cstdint>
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
    std::vector<ImportPart> parts;  // by log, in the order given, then by place
    ImportCounts counts;
    // The first log, in the order given, that could not be read, and why
    // ("cannot read LOG: WHY"); empty when all were read.
    std::string failure;
};

// Reads every session of the logs as a run would store it: its files sized,
// the lists applied (list 0 leaves it out), flagged HistoryImported, with
// HistoryKeptOut for list 1.  A long import shows how far it has come on
// standard error, when that is a terminal.
ImportReading readCallerLogs(const std::vector<ImportLog>& logs, std::int32_t creditDivisor,
                             const NoShowLists& lists);
