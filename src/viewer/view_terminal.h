// The views for a person at a terminal: the overview (ring, day totals,
// best days, last calls) and the one-line summary for scripts.  Text from
// the caller log is shown in UTF-8 with control bytes made visible; dates
// are ISO 8601, byte counts in KiB, MiB and GiB.
#pragma once

#include <string>

#include "viewer/view_input.h"

// The overview, with the last `input.last` calls (10 when not given) newest
// first.
std::string renderOverview(const ViewInput& input);

// Today so far, one line for scripts and status bars (doc/tallyback-stats.md):
//   1;DATE;CALLERS;MAIL;MESSAGES;FILES SENT;BYTES SENT;FILES RECEIVED;BYTES RECEIVED;LAST CALL
std::string renderOneline(const ViewInput& input);

// The date of a day block or best day for people: ISO, "-" when never set,
// or the stored text in quotes when it is no real date.
std::string shownStatsDate(const char date[kStatsDateSize]);
