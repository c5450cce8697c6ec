// Views over long periods, for boards that keep a history: calls per month
// and per year, one caller's calls, and the all-time lines of the overview.
// Without a history each says that it sees only the calls in the ring.
#pragma once

#include <map>
#include <string>

#include "viewer/call_tally.h"
#include "viewer/user_tally.h"
#include "viewer/view_input.h"

// The name of a month (year * 12 + month - 1): "2024-07".
std::string monthName(std::int64_t month);

std::string renderMonths(const ViewInput& input);
std::string renderYears(const ViewInput& input);

// The calls of the caller named name (letter case ignored) and their totals.
std::string renderUser(const ViewInput& input, const std::string& name);

// Every call the history and the ring hold, summed as the calls are read
// (call_feed.h's countEveryCall), with the callers (users of caller
// sessions) told apart by their stored names (CallerNames), never a list.
struct AllTimeCount {
    Tally tally;
    CallerNames callers;
    std::optional<CallPeriod> period;
    void add(const CountedCall& call);
    // The same with the call's stored name made into a key already (a
    // caller session's).
    void add(const CountedCall& call, const UserTally::Key& key, std::uint64_t hash);
    void mergeLater(const AllTimeCount& later);
};

// The overview's all-time lines: every call the history and the ring hold,
// and the callers; nothing without a history.
void appendAllTime(std::string& out, const ViewInput& input, const AllTimeCount& all);
