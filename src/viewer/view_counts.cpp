/*
 * Counts the chosen calls and sets them out as plain text tables. Each renderer hands countCalls
 * an empty tally of the shape it needs and gets it back filled, together with the span of calls
 * that coverage() turns into the heading. The rows are then drawn from that result, so nothing is
 * kept between calls. Hours and days end with a line for calls that could not be placed.
 */
#include "viewer/view_counts.h"

#include <algorithm>
#include <array>
#include <map>

#include "viewer/call_feed.h"
#include "viewer/call_text.h"
#include "viewer/counted_calls.h"
#include "viewer/cp437.h"
#include "viewer/date_text.h"
#include "viewer/user_tally.h"

namespace {

// Calls that a view cannot place (no real start), on a line of their own.
void appendUnplaced(std::string& out, const char* what, const Tally& t) {
    if (t.callers + t.mail > 0)
        out += formatText("%s: %lld callers, %lld mail\n", what, static_cast<long long>(t.callers),
                          static_cast<long long>(t.mail));
}

// "2026-12-20 00:53 to 2026-12-28 23:10 (the last 100 calls)".
std::string coverage(const ViewInput& input, const CallSpan& calls) {
    std::string text = periodText(calls.period);
    // input.last only decides whether these words appear; the number itself is calls.count.
    if (input.last > 0)
        text += ", the last " + plural(static_cast<std::int64_t>(calls.count), "call");
    return text;
}

}  // namespace

std::string durationText(std::int64_t minutes) {
    // Hours run on past a day instead of wrapping: 1505 minutes gives "25:05", and 0 gives "0:00".
    return formatText("%lld:%02lld", static_cast<long long>(minutes / 60),
                      static_cast<long long>(minutes % 60));
}

std::string averageCallText(const Tally& t) {
    if (t.timed == 0) return "-";
    // Adding half the divisor first rounds to the nearest minute, halves up: 50 minutes over 4
    // calls is (50 + 2) / 4 = 13. The divisor is timed, not callers plus mail, and its zero case
    // has already returned.
    return formatText("%lld min", static_cast<long long>((t.minutes + t.timed / 2) / t.timed));
}

std::string renderHours(const ViewInput& input) {
    const SpannedTally<HourTally> count = countCalls(input, SpannedTally<HourTally>{});
    const CallSpan& calls = count.calls;
    const std::array<Tally, 24>& perHour = count.tally.perHour;
    const Tally& outside = count.tally.outside;
    // The sums begin with the calls outside the day, so the session counts in the heading include
    // them; most, below, looks at the 24 hours alone, since only those get a bar.
    Tally all = outside;
    for (const Tally& h : perHour) all.merge(h);
    std::int64_t most = 0;
    for (const Tally& h : perHour) most = std::max(most, h.callers + h.mail);
    constexpr std::int64_t kBarWidth = 60;
    std::string out =
        "Calls by hour of the day, " + coverage(input, calls) + "\n" + ringOnlyLine(input);
    out += plural(all.callers, "caller session") + " (#), " + plural(all.mail, "mail session") +
           " (+)\n";
    out += formatText("%-4s %7s %5s\n", "Hour", "Callers", "Mail");
    for (std::size_t hour = 0; hour < 24; ++hour) {
        const Tally& h = perHour[hour];
        // Rounded up, so that an hour with any call of a kind shows a mark of it.
        std::int64_t total = most == 0 ? 0 : ((h.callers + h.mail) * kBarWidth + most - 1) / most;
        std::int64_t callers = most == 0 ? 0 : (h.callers * kBarWidth + most - 1) / most;
        // Both lengths are rounded up, so a little mail can vanish behind the callers. With most
        // at 120, an hour of 119 callers and 1 mail gives 60 and 60; the bar is full, so one #
        // gives way, leaving 59 # and one +. An hour of 1 and 1 gives 1 and 1, and the bar grows
        // to #+ instead.
        if (h.mail > 0 && total == callers) {
            if (total < kBarWidth)
                ++total;
            else
                --callers;
        }
        // total is never below callers, since it rounds the larger sum in the same way, so the
        // length cast to size_t is not negative.
        std::string bar = std::string(static_cast<std::size_t>(callers), '#') +
                          std::string(static_cast<std::size_t>(total - callers), '+');
        std::string line =
            formatText("%02zu   %7lld %5lld %s", hour, static_cast<long long>(h.callers),
                       static_cast<long long>(h.mail), bar.c_str());
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    appendUnplaced(out, "Start time outside the day", outside);
    return out;
}

std::string renderDays(const ViewInput& input) {
    const SpannedTally<PeriodTally> count = countCalls(
        input, SpannedTally<PeriodTally>{.calls = {}, .tally = tallyPer(TallyPeriod::Day)});
    const CallSpan& calls = count.calls;
    const std::map<std::int64_t, Tally>& perDay = count.tally.per;
    const Tally& undated = count.tally.undated;
    std::string out = "Calls per day, " + coverage(input, calls) + "\n" + ringOnlyLine(input);
    if (perDay.empty()) {
        out += "No calls with a real start date.\n";
    } else {
        // The map is ordered by day number, so its ends are the first and last day with calls. The
        // span counts both: days 10 to 12 make 3.
        std::int64_t first = perDay.begin()->first;
        std::int64_t last = perDay.rbegin()->first;
        std::int64_t span = last - first + 1;
        out += plural(span, "day") + ", " +
               plural(static_cast<std::int64_t>(perDay.size()), "day") + " with calls\n";
        out += formatText("%-10s %s  Msgs Online\n", "Day", kTallyHeads);
        Tally total;
        // Quiet days show as zero, so that gaps are seen; a period of many
        // years (a clock that was wrong) lists only the days with calls.
        bool everyDay = span <= 3700;
        for (std::int64_t day = first; day <= last; ++day) {
            auto it = perDay.find(day);
            if (it == perDay.end()) {
                if (!everyDay) {
                    auto next = perDay.upper_bound(day);
                    if (next == perDay.end()) break;
                    // One short of the next day with calls, because the loop's ++day still runs.
                    // With calls on days 100 and 5000 the span is 4901; at 101, day becomes 4999
                    // and the next turn prints 5000.
                    day = next->first - 1;
                    continue;
                }
            }
            Tally t = it == perDay.end() ? Tally{} : it->second;
            out += formatText("%s %s %5lld %6s\n", isoDate(dateOfDay(day)).c_str(),
                              tallyColumns(t).c_str(), static_cast<long long>(t.messages),
                              durationText(t.minutes).c_str());
            total.merge(t);
        }
        out +=
            formatText("%-10s %s %5lld %6s\n", "Total", tallyColumns(total).c_str(),
                       static_cast<long long>(total.messages), durationText(total.minutes).c_str());
        out += "Online: hours:minutes from start to end of each session; average call " +
               averageCallText(total) + ".\n";
        out +=
            "Each call counts on the day it started; the day totals of the overview count a\n"
            "session on the day it ended, and also the sessions kept out of the ring.\n";
    }
    appendUnplaced(out, "Calls without a real start date", undated);
    return out;
}

std::string renderNodes(const ViewInput& input) {
    const SpannedTally<NodeTally> count = countCalls(input, SpannedTally<NodeTally>{});
    const CallSpan& calls = count.calls;
    const std::map<std::int16_t, Tally>& perNode = count.tally.per;
    std::string out = "Calls per node, " + coverage(input, calls) + "\n" + ringOnlyLine(input);
    if (perNode.empty()) return out + "No calls.\n";
    out += formatText("%6s %s  Last call\n", "Node", kTallyHeads);
    for (const auto& [node, t] : perNode)
        out +=
            formatText("%6d %s  %s\n", node, tallyColumns(t).c_str(), newestStartText(t).c_str());
    // Time online beside them would pass 80 columns: a table of its own.
    out += formatText("\nTime online per node (hours:minutes)\n%6s %8s %7s %8s\n", "Node", "Online",
                      "Calls", "Average");
    // Calls here is t.timed, the divisor of the average beside it, so it can differ from the
    // callers and mail of the same node above.
    for (const auto& [node, t] : perNode)
        out += formatText("%6d %8s %7lld %8s\n", node, durationText(t.minutes).c_str(),
                          static_cast<long long>(t.timed), averageCallText(t).c_str());
    return out;
}

std::string renderTop(const ViewInput& input, int count, TopBy by) {
    // A hash by name: a history of a million calls has thousands of users.
    const SpannedTally<UserTally> counted = countCalls(input, SpannedTally<UserTally>{});
    const CallSpan& calls = counted.calls;
    const UserTally& perUser = counted.tally;
    const std::int64_t callerSessions = perUser.callerSessions;
    std::vector<std::pair<std::string, Tally>> ranked = userTallies(perUser);
    // Most first; equal values by name.
    std::sort(ranked.begin(), ranked.end(), [by](const auto& a, const auto& b) {
        // callerRankValue also fills the extra column below, so the order and the figure shown
        // agree. The name has to settle ties because std::sort does not keep equal elements in
        // their former order.
        std::int64_t x = callerRankValue(a.second, by), y = callerRankValue(b.second, by);
        return x != y ? x > y : a.first < b.first;
    });
    // A count beyond the number of users shows them all, and the heading then names the smaller
    // number.
    std::size_t shown = std::min(ranked.size(), static_cast<std::size_t>(count));
    std::string out =
        formatText("Top %zu caller%s by %s, ", shown, shown == 1 ? "" : "s", rankWords(by)) +
        coverage(input, calls) + "\n" + ringOnlyLine(input);
    out += plural(callerSessions, "caller session") + " of " +
           plural(static_cast<std::int64_t>(ranked.size()), "user") +
           "; mail sessions are not counted\n";
    if (shown == 0) return out;
    // What the ranking goes by, in a column of its own where the others do
    // not show it already (time online has its column).
    const char* extraHead = by == TopBy::Uploads    ? "Uploads"
                            : by == TopBy::Bytes    ? "All bytes"
                            : by == TopBy::Messages ? "Messages"
                                                    : nullptr;
    std::string head = formatText("%4s %5s  %-25s  %-16s %5s %10s %7s", "Rank", "Calls", "User",
                                  "Last call", "Dnlds", "Bytes", "Online");
    out += head + (extraHead ? formatText(" %10s", extraHead) : std::string()) + "\n";
    for (std::size_t i = 0; i < shown; ++i) {
        const auto& [user, t] = ranked[i];
        // The user field is fitted to 25 before the conversion from CP437, to line up with %-25s
        // in the heading; its %s gives no width, as printf would count bytes, not characters.
        out += formatText("%4zu %5lld  %s  %-16s %5lld %10s %7s", i + 1,
                          static_cast<long long>(t.callers),
                          cp437ToTerminal(fitField(user, 25)).c_str(), newestStartText(t).c_str(),
                          static_cast<long long>(t.downloads), humanBytes(t.downloadBytes).c_str(),
                          durationText(t.minutes).c_str());
        // Bytes are shortened by humanBytes; the other extra figures are plain numbers. For the
        // remaining rankings extraHead is null and the row ends with the time online, as the
        // heading does.
        if (by == TopBy::Bytes)
            out += formatText(" %10s", humanBytes(callerRankValue(t, by)).c_str());
        else if (extraHead)
            out += formatText(" %10lld", static_cast<long long>(callerRankValue(t, by)));
        out += "\n";
    }
    return out;
}
