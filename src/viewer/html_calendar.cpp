/*
 * Builds two sections of an HTML page from tallies already grouped by day: calls per weekday, and
 * new users beside carrier losses per day. Both append to the caller's string, read the same day
 * map and change nothing in it. Each writes its heading first, marked with the scope of the calls
 * counted, then either a one-line notice when no day has a tally, or bars handed to barChart.
 */
#include "viewer/html_calendar.h"

#include <algorithm>
#include <map>
#include <vector>

#include "viewer/call_text.h"
#include "viewer/counted_calls.h"
#include "viewer/date_text.h"
#include "viewer/html_chart.h"
#include "viewer/html_text.h"
#include "viewer/view_counts.h"

namespace {

constexpr std::int64_t kChartDays = 92;  // as the chart of calls per day

constexpr ChartKey kNewUsersKey{"new user", "new users", "New users"};
constexpr ChartKey kCarrierKey{"carrier loss", "carrier losses", "Carrier losses"};

}  // namespace

// The order of the tests decides the wording: a limit on the number of calls wins over a since or
// until date, but only where counted is true.
std::string pageScope(const ViewInput& input, const ViewerOptions& options, bool counted) {
    if (counted && input.last > 0) return "the last " + std::to_string(input.last) + " calls";
    if (options.selection.since || options.selection.until) return "the chosen calls";
    return input.history && input.history->present ? "all time" : "the ring's calls";
}

std::string scopeMark(const std::string& over) {
    return "<span class=\"scope\">, " + htmlEscape(over) + "</span>";
}

void appendPerWeekday(std::string& out, const ViewInput& input, const ViewerOptions& options,
                      const PeriodTally& days, const CallSpan& span) {
    const std::map<std::int64_t, Tally>& perDay = days.per;
    out += "<section id=\"per-weekday\"><h2>Calls by day of the week" +
           scopeMark(pageScope(input, options, true)) + "</h2>";
    if (perDay.empty()) {
        out += "<p>No calls with a real start date.</p></section>\n";
        return;
    }
    Tally perWeekday[7];
    // weekdayOf must give 0 to 6 in the order of kWeekdays, since its result indexes the tallies
    // here and the names below.
    for (const auto& [day, t] : perDay) perWeekday[weekdayOf(day)].merge(t);
    std::vector<ChartBar> bars;
    for (std::size_t w = 0; w < 7; ++w) {
        ChartBar b;
        b.name = kWeekdays[w];
        b.label = b.name.substr(0, 3);
        b.callers = perWeekday[w].callers;
        b.mail = perWeekday[w].mail;
        bars.push_back(b);
    }
    out += barChart("chart-weekdays",
                    "Calls by the day of the week they began, " + periodText(span.period), "Day",
                    bars);
    out += "</section>\n";
}

void appendSessionHealth(std::string& out, const ViewInput& input, const ViewerOptions& options,
                         const PeriodTally& days) {
    const std::map<std::int64_t, Tally>& perDay = days.per;
    out += "<section id=\"sessions\"><h2>New users and carrier losses" +
           scopeMark(pageScope(input, options, true)) + "</h2>";
    if (perDay.empty()) {
        out += "<p>No calls with a real start date.</p></section>\n";
        return;
    }
    const std::int64_t last = perDay.rbegin()->first;
    // The window ends at the newest day with a tally, not today, and both ends count: with last =
    // 200, first is 109 at the earliest, which makes 92 days.
    const std::int64_t first = std::max(perDay.begin()->first, last - kChartDays + 1);
    // Rounds up so that at most 12 bars carry a label: 92 days give 103 / 12 = 8, so days 0, 8 and
    // so on to 88 are labelled.
    const std::int64_t every = (last - first + 1 + 11) / 12;
    std::vector<ChartBar> newUsers, carrier;
    Tally shown;
    // Steps through the calendar rather than the map, so a day without calls still gets its bar
    // and the spacing stays even.
    for (std::int64_t day = first; day <= last; ++day) {
        ChartBar b;
        b.name = isoDate(dateOfDay(day));
        if ((day - first) % std::max<std::int64_t>(every, 1) == 0) b.label = b.name.substr(5);
        // Copied once name and label are set but before any count, so both charts share the same
        // days and labels.
        ChartBar c = b;
        auto it = perDay.find(day);
        if (it != perDay.end()) {
            b.callers = it->second.newUsers;
            c.callers = it->second.carrierLost;
            // Only days inside the window are merged, so the totals in the note match the bars.
            shown.merge(it->second);
        }
        newUsers.push_back(b);
        carrier.push_back(c);
    }
    const std::string span =
        " from " + isoDate(dateOfDay(first)) + " to " + isoDate(dateOfDay(last));
    out += barChart("chart-new-users", "New users per day" + span, "Day", newUsers, kNewUsersKey,
                    nullptr);
    out += barChart("chart-carrier", "Carrier losses per day" + span, "Day", carrier, kCarrierKey,
                    nullptr);
    auto counted = [](std::int64_t n, const char* one, const char* many) {
        return htmlNumber(n) + " " + (n == 1 ? one : many);
    };
    out += "<p class=\"note\">In these days " + counted(shown.newUsers, "new user", "new users") +
           " and " + counted(shown.carrierLost, "carrier loss", "carrier losses") + " in " +
           counted(shown.callers, "caller session", "caller sessions") +
           ". A carrier loss is a session that ended abnormally (no normal log-off); mail "
           "sessions are not counted.</p>";
    out += "</section>\n";
}
