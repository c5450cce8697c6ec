// Sums over groups of calls, as the counting views make them: one call at a
// time, so that they are made alike from a list of calls or straight from a
// history's bytes as they are read (call_feed.h).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "record/call_record.h"
#include "record/civil_date.h"
#include "viewer/call_select.h"

// A call as the counting views take it: the record, and its start worked
// out once for every sum it goes into.
struct CountedCall {
    const CallRecord* record = nullptr;
    std::optional<CallMinute> start;  // callStart
};
CountedCall countedCall(const CallRecord& record);

// Sums over a group of calls, caller and mail sessions counted apart.
struct Tally {
    std::int64_t callers = 0;
    std::int64_t mail = 0;
    std::int64_t downloads = 0;
    std::int64_t downloadBytes = 0;
    std::int64_t uploads = 0;
    std::int64_t uploadBytes = 0;
    std::int64_t messages = 0;
    std::int64_t minutes = 0;      // time online: the sum of the known call lengths
    std::int64_t timed = 0;        // the calls whose length is known
    std::int64_t newUsers = 0;     // caller sessions of users new to the board
    std::int64_t carrierLost = 0;  // caller sessions that ended abnormally
    // The start of the last one added, in ring order, as stored.
    std::int32_t newestStartDate = 0;
    std::int32_t newestStartTime = 0;

    void add(const CountedCall& call);
    void add(const CallRecord& record) { add(countedCall(record)); }
    void add(const StoredCall& call) { add(call.record); }
    void merge(const Tally& t);  // the sums only
    // The sums, and the newest of later's calls when it has any: later's
    // calls are all newer than these.
    void mergeLater(const Tally& later);
};

// The start of t's newest call as the views show it (callStartText).
std::string newestStartText(const Tally& t);

// The period and the number of the calls a view counts.
struct CallSpan {
    std::optional<CallPeriod> period;
    std::size_t count = 0;
    void add(const CountedCall& call);
    void mergeLater(const CallSpan& later);
};

// The calls by the hour of their start; those whose start time lies outside
// the day go to outside.
struct HourTally {
    std::array<Tally, 24> perHour{};
    Tally outside;
    void add(const CountedCall& call);
    void mergeLater(const HourTally& later);
};

// The calls by a period of their start: the day (dayNumber), the month
// (year * 12 + month - 1) or the year; those without a real start date go
// to undated.
enum class TallyPeriod { Day, Month, Year };
struct PeriodTally {
    TallyPeriod by = TallyPeriod::Day;
    std::map<std::int64_t, Tally> per;
    Tally undated;
    void add(const CountedCall& call);
    void mergeLater(const PeriodTally& later);

    // Calls come in the order they were stored, most on the day of the call
    // before: the day's place is kept.
    std::int64_t lastDay = 0;
    Tally* lastTally = nullptr;
};

// An empty tally by the period by.
PeriodTally tallyPer(TallyPeriod by);

// The calls by node.
struct NodeTally {
    std::map<std::int16_t, Tally> per;
    void add(const CountedCall& call);
    void mergeLater(const NodeTally& later);
};

// Connect rates counted by their value: the lowest, the median (the lower
// middle of an even count) and the highest, without a list of every one.
struct RateCounts {
    // By rate, lowest first: a board's modems give a few rates, so a short
    // array searched in place beats a tree.
    std::vector<std::pair<std::int32_t, std::int64_t>> count;
    std::int64_t total = 0;
    void add(std::int32_t rate);
    void merge(const RateCounts& other);
    // which: 0 the lowest, 1 the median, 2 the highest; none when empty.
    std::optional<std::int32_t> at(std::size_t which) const;
};

// The calls by the day of their start (the start's minute / 1440), with the
// connect rates of the caller sessions, for --sessions; those without a
// real start go to undated.
struct SessionTally {
    struct Day {
        Tally tally;
        RateCounts rates;
    };
    std::map<std::int64_t, Day> per;
    Tally undated;
    RateCounts all;  // every caller session's rate
    void add(const CountedCall& call);
    void mergeLater(const SessionTally& later);

    // Calls come in the order they were stored, most on the day of the call
    // before: the day's place is kept.
    std::int64_t lastDay = 0;
    Day* lastTally = nullptr;
};

// A tally of the chosen calls and the period and number of them, as the
// counting views make it (call_feed.h's countCalls).
template <typename Sums>
struct SpannedTally {
    CallSpan calls;
    Sums tally;
    void add(const CountedCall& call) {
        calls.add(call);
        tally.add(call);
    }
    void mergeLater(const SpannedTally& later) {
        calls.mergeLater(later.calls);
        tally.mergeLater(later.tally);
    }
};
