// The six quantities of a day block and of the record holders, in the order
// and with the names every view shows them.
#pragma once

#include <cstdint>

#include "stats/stats_format.h"

struct TotalsRow {
    const char* label;
    std::int32_t DayTotals::*field;
    bool isBytes;
};

inline constexpr TotalsRow kTotalsRows[] = {
    {"Calls", &DayTotals::calls, false},
    {"Downloads", &DayTotals::downloads, false},
    {"Download bytes", &DayTotals::downloadBytes, true},
    {"Uploads", &DayTotals::uploads, false},
    {"Upload bytes", &DayTotals::uploadBytes, true},
    {"Messages", &DayTotals::messages, false},
};

struct HoldersRow {
    const char* label;
    BestDay RecordHolders::*entry;
    bool isBytes;
};

inline constexpr HoldersRow kHoldersRows[] = {
    {"Calls", &RecordHolders::calls, false},
    {"Downloads", &RecordHolders::downloads, false},
    {"Download bytes", &RecordHolders::downloadBytes, true},
    {"Uploads", &RecordHolders::uploads, false},
    {"Upload bytes", &RecordHolders::uploadBytes, true},
    {"Messages", &RecordHolders::messages, false},
};
