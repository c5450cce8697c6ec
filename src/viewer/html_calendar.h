// The web page's charts over the days of its calls that are not calls per
// day: the week's shape (as --weekdays counts it) and the callers' sessions'
// health (new users and carrier losses per day, as --sessions counts them);
// and the words by which each figure says what calls it is over.
#pragma once

#include <string>

#include "viewer/call_tally.h"
#include "viewer/view_input.h"
#include "viewer/viewer_options.h"

// What the page's calls are: "all time" where the history is read, "the
// ring's calls" without one, "the chosen calls" with --since or --until;
// counted: a count over the last --last N calls says so.
std::string pageScope(const ViewInput& input, const ViewerOptions& options, bool counted);

// The scope after a heading or a figure's label: ", all time".
std::string scopeMark(const std::string& over);

// The section of calls by day of the week, callers and mail stacked.
void appendPerWeekday(std::string& out, const ViewInput& input, const ViewerOptions& options,
                      const PeriodTally& days, const CallSpan& span);

// The section of new users and carrier losses per day, the last 92 days.
void appendSessionHealth(std::string& out, const ViewInput& input, const ViewerOptions& options,
                         const PeriodTally& days);
