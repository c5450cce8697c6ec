// The one state of a run: the call record and the run-wide values through
// which the steps hand their decisions on.  The driver owns it for the whole
// run; every step reads and writes it in the fixed order of the run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "record/call_record.h"

struct RunState {
    CallRecord record;
    // 3 (PppLink) or 4 (SlipLink) once an event line reports such a link.
    std::int32_t linkType = 0;
    // Divisor for upload credits, from the board configuration; never 0 once set.
    std::int32_t creditDivisor = 0;
    // Number of the first no-show list that names the user.
    std::uint8_t noShowIndex = NoShowNone;
    // Counted in the day totals but kept out of the ring.
    bool skipRing = false;
};
