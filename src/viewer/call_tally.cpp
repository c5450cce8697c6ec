/*
 * Builds the sums behind the counting views one call at a time, so no list of calls is needed.
 * Each group type picks a Tally by hour, period, node or day and passes the call on to it. Calls
 * must come oldest first, and mergeLater must be given the tally of the calls that follow, because
 * the newest start is simply that of the last call added. The period and session tallies also keep
 * a pointer to the day last used, which saves a map search while calls stay on one day.
 */
#include "viewer/call_tally.h"

#include <algorithm>

#include "record/civil_date.h"
#include "viewer/date_text.h"

// Keeps a pointer to record, not a copy, so the record must outlive the result.
CountedCall countedCall(const CallRecord& record) {
    return CountedCall{&record, callStart(record)};
}

void Tally::add(const CountedCall& call) {
    const CallRecord& r = *call.record;
    (r.type == Caller ? callers : mail) += 1;
    downloads += r.downloads;
    downloadBytes += r.downloadBytes;
    uploads += r.uploads;
    uploadBytes += r.uploadBytes;
    messages += r.messages;
    // callLength, from the start already known.
    if (call.start) {
        std::optional<CallMinute> end = callEnd(r);
        // A call whose end is unknown or before its start adds to neither minutes nor timed, so
        // minutes / timed stays a true average. One that ends in the minute it began counts as
        // timed with 0 minutes.
        if (end && *end >= *call.start) {
            minutes += *end - *call.start;
            ++timed;
        }
    }
    if (r.type == Caller && r.newUser != 0) ++newUsers;
    if (r.type == Caller && r.disconnect == Abnormal) ++carrierLost;
    newestStartDate = r.startDate;
    newestStartTime = r.startTime;
}

void Tally::merge(const Tally& t) {
    callers += t.callers;
    mail += t.mail;
    downloads += t.downloads;
    downloadBytes += t.downloadBytes;
    uploads += t.uploads;
    uploadBytes += t.uploadBytes;
    messages += t.messages;
    minutes += t.minutes;
    timed += t.timed;
    newUsers += t.newUsers;
    carrierLost += t.carrierLost;
}

void Tally::mergeLater(const Tally& later) {
    merge(later);
    // An empty later tally still has zeros as its newest start, which must not replace a real one.
    if (later.callers + later.mail == 0) return;
    newestStartDate = later.newestStartDate;
    newestStartTime = later.newestStartTime;
}

std::string newestStartText(const Tally& t) {
    // The two stored numbers go through a blank record so that callStartText treats them as it
    // would a whole call's.
    CallRecord start;
    start.startDate = t.newestStartDate;
    start.startTime = t.newestStartTime;
    return callStartText(start);
}

void CallSpan::add(const CountedCall& call) {
    widenPeriod(period, call.start);
    ++count;
}

void CallSpan::mergeLater(const CallSpan& later) {
    if (later.period) {
        // Everything in later lies between its first and last call, so these two widen the period
        // enough.
        widenPeriod(period, later.period->first);
        widenPeriod(period, later.period->last);
    }
    count += later.count;
}

void HourTally::mergeLater(const HourTally& later) {
    for (std::size_t hour = 0; hour < perHour.size(); ++hour)
        perHour[hour].mergeLater(later.perHour[hour]);
    outside.mergeLater(later.outside);
}

void HourTally::add(const CountedCall& call) {
    // Minute 1439 gives 1439 / 60 = 23, the last index. The range test comes first, so no stored
    // time can index past the array.
    std::int32_t t = call.record->startTime;
    (t >= 0 && t < 24 * 60 ? perHour[static_cast<std::size_t>(t / 60)] : outside).add(call);
}

void PeriodTally::add(const CountedCall& call) {
    if (!call.start) {
        undated.add(call);
        return;
    }
    const std::int64_t day = *call.start / 1440;
    // lastDay holds the day even when tallying by month or year; a new day in the same month just
    // finds the same entry again.
    if (!lastTally || day != lastDay) {
        std::int64_t key = day;
        if (by != TallyPeriod::Day) {
            CivilDate date = dateOfDay(day);
            // Month keys run on without gaps across years: December 2026 is 2026 * 12 + 11 = 24323
            // and January 2027 is 24324.
            key = by == TallyPeriod::Month ? std::int64_t{date.year} * 12 + date.month - 1
                                           : date.year;
        }
        lastDay = day;
        lastTally = &per[key];  // a map's elements stay where they are
    }
    lastTally->add(call);
}

void PeriodTally::mergeLater(const PeriodTally& later) {
    for (const auto& [key, t] : later.per) per[key].mergeLater(t);
    undated.mergeLater(later.undated);
    // The next add must look its day up again.
    lastTally = nullptr;
}

void NodeTally::add(const CountedCall& call) { per[call.record->node].add(call); }

void NodeTally::mergeLater(const NodeTally& later) {
    for (const auto& [node, t] : later.per) per[node].mergeLater(t);
}

PeriodTally tallyPer(TallyPeriod by) {
    PeriodTally t;
    t.by = by;
    return t;
}

namespace {

// Inserts before the first larger rate, which keeps count sorted with one entry per rate; at()
// relies on both.
void addRate(RateCounts& rates, std::int32_t rate, std::int64_t n) {
    auto at = std::lower_bound(rates.count.begin(), rates.count.end(), rate,
                               [](const auto& entry, std::int32_t r) { return entry.first < r; });
    if (at == rates.count.end() || at->first != rate) at = rates.count.insert(at, {rate, 0});
    at->second += n;
    rates.total += n;
}

}  // namespace

void RateCounts::add(std::int32_t rate) { addRate(*this, rate, 1); }

void RateCounts::merge(const RateCounts& other) {
    for (const auto& [rate, n] : other.count) addRate(*this, rate, n);
}

std::optional<std::int32_t> RateCounts::at(std::size_t which) const {
    if (total == 0) return std::nullopt;
    if (which == 0) return count.front().first;
    if (which == 2) return count.back().first;
    // With 2400 once and 14400 three times, total is 4 and left is 1. The first entry uses that
    // up, leaving 0, and 0 < 3 picks 14400.
    std::int64_t left = (total - 1) / 2;  // the place of the median in sorted order
    for (const auto& [rate, n] : count) {
        if (left < n) return rate;
        left -= n;
    }
    return count.back().first;
}

void SessionTally::add(const CountedCall& call) {
    if (!call.start) {
        undated.add(call);
        return;
    }
    const std::int64_t key = *call.start / 1440;
    if (!lastTally || key != lastDay) {
        lastDay = key;
        lastTally = &per[key];
    }
    Day& day = *lastTally;
    day.tally.add(call);
    // Mail sessions count in the day's tally but give no rate, so a day with mail alone has empty
    // rates.
    if (call.record->type != Caller) return;
    day.rates.add(call.record->connectRate);
    all.add(call.record->connectRate);
}

void SessionTally::mergeLater(const SessionTally& later) {
    for (const auto& [key, day] : later.per) {
        Day& into = per[key];
        into.tally.mergeLater(day.tally);
        into.rates.merge(day.rates);
    }
    undated.mergeLater(later.undated);
    all.merge(later.all);
    lastTally = nullptr;
}
