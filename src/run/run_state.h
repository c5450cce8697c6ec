// The one state of a run: the call record and the run-wide values through
// which the steps hand their decisions on.  The driver owns it for the whole
// run; every step reads and writes it in the fixed order of the run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "run/call_record.h"

// A caller-log record: 62 columns of text and a two-byte line end.
constexpr std::size_t kLogRecordSize = 64;
constexpr std::size_t kLogLineColumns = 62;

struct RunState {
    CallRecord record;
    // 3 (PppLink) or 4 (SlipLink) once an event line reports such a link.
    std::int32_t linkType = 0;
    // Divisor for upload credits, from the board configuration; never 0 once set.
    std::int32_t creditDivisor = 0;
    // Number of the first no-show list that names the user.
    std::uint8_t noShowIndex = NoShowNone;
    // 1: counted in the day totals but kept out of the ring.
    std::int32_t skipRing = 0;
    // The caller-log line being parsed: the record as read, with a zero byte
    // stored after column 62 before a parser sees it.  The parsers read and
    // may alter it in place.
    char lineBuffer[kLogRecordSize + 1] = {};
};
