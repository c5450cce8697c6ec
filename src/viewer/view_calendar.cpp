// The views over the days of the chosen calls that are not a plain list of
// days: the week's shape (--weekdays) and the callers' sessions by day
// (--sessions: new users, carrier losses, connect rates).

#include <algorithm>
#include <map>
#include <vector>

#include "viewer/call_text.h"
#include "viewer/counted_calls.h"
#include "viewer/date_text.h"
#include "viewer/view_counts.h"

namespace {

std::string periodLine(const char* what, const ViewInput& input, const CallList& calls) {
    std::string text = std::string(what) + ", " + periodText(calls);
    if (input.last > 0) text += formatText(", the last %zu calls", calls.size());
    return text + "\n";
}

}  // namespace

// 1970-01-01, day 0, was a Thursday; Monday is 0 here.
std::size_t weekdayOf(std::int64_t day) {
    std::int64_t w = (day + 3) % 7;
    return static_cast<std::size_t>(w < 0 ? w + 7 : w);
}

const char* const kWeekdays[7] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                  "Friday", "Saturday", "Sunday"};

std::string renderWeekdays(const ViewInput& input) {
    CallList calls = countedCalls(input);
    Tally undated;
    std::map<std::int64_t, Tally> perDay = tallyByDay(calls, undated);
    std::string out = periodLine("Calls by day of the week", input, calls);
    if (perDay.empty()) return out + "No calls with a real start date.\n";
    // How often each weekday occurs in the period, quiet ones included, so
    // that "per day" compares like with like.
    std::int64_t occurs[7] = {};
    for (std::int64_t day = perDay.begin()->first; day <= perDay.rbegin()->first; ++day)
        ++occurs[weekdayOf(day)];
    Tally perWeekday[7];
    for (const auto& [day, t] : perDay) perWeekday[weekdayOf(day)].merge(t);
    out += formatText("%-9s %4s %7s %5s %9s %7s %8s\n", "Day", "Days", "Callers", "Mail", "Per day",
                      "Online", "Average");
    Tally all;
    for (std::size_t w = 0; w < 7; ++w) {
        const Tally& t = perWeekday[w];
        std::int64_t n = occurs[w];
        std::string perDayText =
            n == 0 ? "-" : formatText("%.1f", static_cast<double>(t.callers + t.mail) / n);
        out += formatText("%-9s %4lld %7lld %5lld %9s %7s %8s\n", kWeekdays[w],
                          static_cast<long long>(n), static_cast<long long>(t.callers),
                          static_cast<long long>(t.mail), perDayText.c_str(),
                          durationText(t.minutes).c_str(), averageCallText(t).c_str());
        all.merge(t);
    }
    out += formatText("%-9s %4lld %7lld %5lld %9s %7s %8s\n", "Total",
                      static_cast<long long>(perDay.rbegin()->first - perDay.begin()->first + 1),
                      static_cast<long long>(all.callers), static_cast<long long>(all.mail), "",
                      durationText(all.minutes).c_str(), averageCallText(all).c_str());
    if (undated.callers + undated.mail > 0)
        out += formatText("Calls without a real start date: %lld callers, %lld mail\n",
                          static_cast<long long>(undated.callers),
                          static_cast<long long>(undated.mail));
    return out;
}

namespace {

// The lowest, the median (the lower middle of an even count) and the
// highest connect rate of a day's caller sessions.
struct Rates {
    std::vector<std::int32_t> all;
    std::string text(std::size_t which) const {
        if (all.empty()) return "-";
        std::vector<std::int32_t> sorted = all;
        std::sort(sorted.begin(), sorted.end());
        std::size_t at = which == 0 ? 0 : which == 2 ? sorted.size() - 1 : (sorted.size() - 1) / 2;
        return std::to_string(sorted[at]);
    }
};

}  // namespace

std::string renderSessions(const ViewInput& input) {
    CallList calls = countedCalls(input);
    std::map<std::int64_t, Tally> perDay;
    std::map<std::int64_t, Rates> rates;
    Tally undated;
    Rates allRates;
    for (const StoredCall* call : calls) {
        std::optional<CallMinute> start = callStart(call->record);
        if (!start) {
            undated.add(*call);
            continue;
        }
        perDay[*start / 1440].add(*call);
        if (call->record.type == Caller) {
            rates[*start / 1440].all.push_back(call->record.connectRate);
            allRates.all.push_back(call->record.connectRate);
        }
    }
    std::string out = periodLine("Caller sessions per day", input, calls);
    if (perDay.empty()) return out + "No calls with a real start date.\n";
    out += formatText("%-10s %7s %9s %12s %8s %8s %8s\n", "Day", "Callers", "New users",
                      "Carrier lost", "Lowest", "Median", "Highest");
    Tally total;
    for (const auto& [day, t] : perDay) {
        const Rates& r = rates[day];
        out += formatText("%s %7lld %9lld %12lld %8s %8s %8s\n", isoDate(dateOfDay(day)).c_str(),
                          static_cast<long long>(t.callers), static_cast<long long>(t.newUsers),
                          static_cast<long long>(t.carrierLost), r.text(0).c_str(),
                          r.text(1).c_str(), r.text(2).c_str());
        total.merge(t);
    }
    out += formatText("%-10s %7lld %9lld %12lld %8s %8s %8s\n", "Total",
                      static_cast<long long>(total.callers), static_cast<long long>(total.newUsers),
                      static_cast<long long>(total.carrierLost), allRates.text(0).c_str(),
                      allRates.text(1).c_str(), allRates.text(2).c_str());
    out +=
        "Carrier lost: the session ended abnormally (no normal log-off). Connect rates\n"
        "in bits per second, of the caller sessions; mail sessions are not counted.\n";
    if (undated.callers + undated.mail > 0)
        out += formatText("Calls without a real start date: %lld callers, %lld mail\n",
                          static_cast<long long>(undated.callers),
                          static_cast<long long>(undated.mail));
    return out;
}
