// The best days and months of the chosen calls (--top-days N, --top-months
// N), over the whole history where the board keeps one: ranked by what --by
// names, most first, equal values the earlier first.  A day's calls are
// its caller and mail sessions, counted on the day they started.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "viewer/call_tally.h"
#include "viewer/view_input.h"
#include "viewer/viewer_options.h"

struct RankedPeriod {
    std::int64_t key = 0;  // dayNumber, or year * 12 + month - 1
    Tally tally;
};

struct TopPeriods {
    CallSpan calls;                    // the calls counted
    std::vector<RankedPeriod> ranked;  // the best count of them
    std::size_t withCalls = 0;         // the periods that have a call
    Tally undated;                     // calls without a real start date
};

// The day's or month's name: "2026-12-25", "2026-12".
std::string periodKeyText(std::int64_t key, bool months);

TopPeriods topPeriods(const ViewInput& input, int count, TopBy by, bool months);

std::string renderTopDays(const ViewInput& input, int count, TopBy by);
std::string renderTopMonths(const ViewInput& input, int count, TopBy by);
