// A statistics file made from the history: the file the runs would have
// left, each run taken at the end of its session (tallyback-stats --rebuild).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "stats/history_format.h"

struct Rebuilt {
    std::vector<unsigned char> bytes;  // the whole file, 132,496 bytes
    std::size_t calls = 0;             // sessions folded in
    std::size_t unplaced = 0;          // sessions whose end is not a real date and time
};

// Folds calls in their order: the first makes the file as a first run does,
// every later one updates it as a run at its end would.  A call whose end
// cannot be placed in time is left out and counted.  Empty bytes when no
// call could be placed.
Rebuilt rebuildStatistics(const std::vector<HistoryCall>& calls);
