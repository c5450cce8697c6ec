// The views over the days of the chosen calls that are not a plain list of
// days: the week's shape (--weekdays) and the callers' sessions by day
// (--sessions: new users, carrier losses, connect rates).

#include <algorithm>
#include <map>
#include <vector>

#include "viewer/call_feed.h"
#include "viewer/call_text.h"
#include "viewer/counted_calls.h"
#include "viewer/date_text.h"
#include "viewer/view_counts.h"

namespace {

// The heading names the period the counted calls span. When the input is limited to its last
// calls, it also gives the number actually counted, which need not be the number asked for.
std::string periodLine(const char* what, const ViewInput& input, const CallSpan& calls) {
    std::string text = std::string(what) + ", " + periodText(calls.period);
    if (input.last > 0) text += formatText(", the last %zu calls", calls.count);
    return text + "\n";
}

}  // namespace

// 1970-01-01, day 0, was a Thursday; Monday is 0 here.
std::size_t weekdayOf(std::int64_t day) {
    // The remainder takes the sign of the dividend, so days before 1970 can come out negative and
    // need 7 added. Day 0 gives 3, Thursday; day -4 gives -1, which becomes 6, Sunday.
    std::int64_t w = (day + 3) % 7;
    return static_cast<std::size_t>(w < 0 ? w + 7 : w);
}

// The order must match weekdayOf, whose result is the index.
const char* const kWeekdays[7] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                  "Friday", "Saturday", "Sunday"};

std::string renderWeekdays(const ViewInput& input) {
    const SpannedTally<PeriodTally> count = countCalls(
        input, SpannedTally<PeriodTally>{.calls = {}, .tally = tallyPer(TallyPeriod::Day)});
    const std::map<std::int64_t, Tally>& perDay = count.tally.per;
    const Tally& undated = count.tally.undated;
    std::string out = periodLine("Calls by day of the week", input, count.calls);
    // Beyond this point the map has a first and a last day, which the loop and the total below
    // read without checking.
    if (perDay.empty()) return out + "No calls with a real start date.\n";
    // How often each weekday occurs in the period, quiet ones included, so
    // that "per day" compares like with like.
    std::int64_t occurs[7] = {};
    // Walks the dates and not the map's entries, because a day without calls has no entry. From
    // day 4, a Monday, to day 11 it counts two Mondays and one of each other weekday.
    for (std::int64_t day = perDay.begin()->first; day <= perDay.rbegin()->first; ++day)
        ++occurs[weekdayOf(day)];
    Tally perWeekday[7];
    // Several dates fold into one weekday here, so the averages below are taken over the summed
    // calls.
    for (const auto& [day, t] : perDay) perWeekday[weekdayOf(day)].merge(t);
    out += formatText("%-9s %4s %7s %5s %9s %7s %8s\n", "Day", "Days", "Callers", "Mail", "Per day",
                      "Online", "Average");
    Tally all;
    for (std::size_t w = 0; w < 7; ++w) {
        const Tally& t = perWeekday[w];
        std::int64_t n = occurs[w];
        // A period shorter than a week leaves some weekdays out; the dash avoids dividing by zero.
        // Five calls over two Mondays print as 2.5.
        std::string perDayText =
            n == 0 ? "-" : formatText("%.1f", static_cast<double>(t.callers + t.mail) / n);
        out += formatText("%-9s %4lld %7lld %5lld %9s %7s %8s\n", kWeekdays[w],
                          static_cast<long long>(n), static_cast<long long>(t.callers),
                          static_cast<long long>(t.mail), perDayText.c_str(),
                          durationText(t.minutes).c_str(), averageCallText(t).c_str());
        all.merge(t);
    }
    // The day count includes both ends of the period and so equals the sum of the Days column. The
    // "Per day" cell stays blank, but its empty string must be passed to keep the arguments in
    // step with the format.
    out += formatText("%-9s %4lld %7lld %5lld %9s %7s %8s\n", "Total",
                      static_cast<long long>(perDay.rbegin()->first - perDay.begin()->first + 1),
                      static_cast<long long>(all.callers), static_cast<long long>(all.mail), "",
                      durationText(all.minutes).c_str(), averageCallText(all).c_str());
    // These calls belong to no weekday and are missing from the total above, so they get a line of
    // their own.
    if (undated.callers + undated.mail > 0)
        out += formatText("Calls without a real start date: %lld callers, %lld mail\n",
                          static_cast<long long>(undated.callers),
                          static_cast<long long>(undated.mail));
    return out;
}

namespace {

// The index picks the column: 0 the lowest rate, 1 the median, 2 the highest. A dash stands where
// there is no such rate.
std::string rateText(const RateCounts& rates, std::size_t which) {
    const std::optional<std::int32_t> rate = rates.at(which);
    return rate ? std::to_string(*rate) : "-";
}

}  // namespace

// Prints one row for each day that has an entry, in date order. Unlike the weekday table it does
// not fill in quiet days, since nothing here is divided by a number of days.
std::string renderSessions(const ViewInput& input) {
    const SpannedTally<SessionTally> count = countCalls(input, SpannedTally<SessionTally>{});
    const std::map<std::int64_t, SessionTally::Day>& perDay = count.tally.per;
    const Tally& undated = count.tally.undated;
    // The rates of the total row come from their own collection, because a median cannot be worked
    // out from daily medians. With 300, 300 and 2400 on one day and 2400 twice on the next, the
    // daily medians are 300 and 2400, but the median of all five is 2400.
    const RateCounts& allRates = count.tally.all;
    std::string out = periodLine("Caller sessions per day", input, count.calls);
    if (perDay.empty()) return out + "No calls with a real start date.\n";
    out += formatText("%-10s %7s %9s %12s %8s %8s %8s\n", "Day", "Callers", "New users",
                      "Carrier lost", "Lowest", "Median", "Highest");
    Tally total;
    for (const auto& [day, d] : perDay) {
        const Tally& t = d.tally;
        // The date needs no width: in ISO form it fills the ten columns that the heading and the
        // total row pad to.
        out += formatText("%s %7lld %9lld %12lld %8s %8s %8s\n", isoDate(dateOfDay(day)).c_str(),
                          static_cast<long long>(t.callers), static_cast<long long>(t.newUsers),
                          static_cast<long long>(t.carrierLost), rateText(d.rates, 0).c_str(),
                          rateText(d.rates, 1).c_str(), rateText(d.rates, 2).c_str());
        // Just the session counts are summed by day; the rates are left out of this tally.
        total.merge(t);
    }
    out += formatText("%-10s %7lld %9lld %12lld %8s %8s %8s\n", "Total",
                      static_cast<long long>(total.callers), static_cast<long long>(total.newUsers),
                      static_cast<long long>(total.carrierLost), rateText(allRates, 0).c_str(),
                      rateText(allRates, 1).c_str(), rateText(allRates, 2).c_str());
    out +=
        "Carrier lost: the session ended abnormally (no normal log-off). Connect rates\n"
        "in bits per second, of the caller sessions; mail sessions are not counted.\n";
    if (undated.callers + undated.mail > 0)
        out += formatText("Calls without a real start date: %lld callers, %lld mail\n",
                          static_cast<long long>(undated.callers),
                          static_cast<long long>(undated.mail));
    return out;
}
