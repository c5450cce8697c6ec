// The calls a view counts when the board keeps a history: the history's,
// then the ring's calls it does not hold yet (stored since the last run
// that could write it).  A call the ring holds too keeps its ring slot.
// Sessions kept out of the ring (no-show list 1) stay out of the views, as
// they stay out of the ring.
#pragma once

#include <string>
#include <vector>

#include "stats/stats_read.h"

struct HistorySeen {
    bool present = false;  // a sound history was read
    std::string path;      // where it was looked for
    std::string note;      // why it was not used, for standard error; "" when used or missing
    std::size_t held = 0;  // calls the history held
    std::vector<StoredCall> calls;  // history, then ring; slot -1: the history's alone
};

// Reads the history at path (waiting a little while a node's run appends to
// it) and joins it with ring, the statistics file's stored calls.
HistorySeen joinHistory(const std::string& path, const std::vector<StoredCall>& ring);
