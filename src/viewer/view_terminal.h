// The views for a person at a terminal: the overview (ring, day totals,
// best days, last calls) and the chart of calls by hour.  Text from the
// caller log is shown in UTF-8 with control bytes made visible.
#pragma once

#include <string>

#include "stats/stats_read.h"

// The overview of a sound file, with its last `last` calls newest first.
std::string renderOverview(const StatsFile& file, int last);

// A bar chart of the stored calls by the hour of their start time.
std::string renderHours(const StatsFile& file);
