// Views over long periods, for boards that keep a history: calls per month
// and per year, one caller's calls, and the all-time lines of the overview.
// Without a history each says that it sees only the calls in the ring.
#pragma once

#include <string>

#include "viewer/view_input.h"

std::string renderMonths(const ViewInput& input);
std::string renderYears(const ViewInput& input);

// The calls of the caller named name (letter case ignored) and their totals.
std::string renderUser(const ViewInput& input, const std::string& name);

// Where the calls counted come from: "From the history callhist.dat (N
// calls held) and the ring." or that only the ring's calls are seen.
std::string callSourceLine(const ViewInput& input);

// The overview's all-time lines: every call the history and the ring hold,
// the callers, and calls per month; nothing without a history.
void appendAllTime(std::string& out, const ViewInput& input);
