/*
 * Builds the statistics page as one HTML string with its style sheet inside it. renderHtml first
 * reads the calls through countEveryCall, where PageCount sorts each one into the all-time, chosen
 * and counted figures; with --last it then reads the newest calls again to fill PageCounted alone.
 * The append functions run after that, in the order of the page, and add their sections to the
 * same string from the file's head, the ring's calls and the finished tallies. There is no
 * escaping at the end, so text has to be made fit for HTML before it is added.
 */
#include "viewer/view_html.h"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/host.h"
#include "viewer/call_feed.h"
#include "viewer/call_text.h"
#include "viewer/counted_calls.h"
#include "viewer/date_text.h"
#include "viewer/head_rows.h"
#include "viewer/html_calendar.h"
#include "viewer/html_chart.h"
#include "viewer/html_text.h"
#include "viewer/html_top.h"
#include "viewer/view_counts.h"
#include "viewer/view_online.h"
#include "viewer/view_periods.h"

namespace {

constexpr std::size_t kChartDays = 92;  // the days chart shows at most this many

// What the page counts of its counted calls (the chosen ones, or the newest
// --last N of them), as they are read.
struct PageCounted {
    // Its period is the one stated in the caption of the hour chart.
    CallSpan span;
    // The chart of days, the weekdays and the session health are all made from this one tally.
    PeriodTally days = tallyPer(TallyPeriod::Day);
    HourTally hours;
    UserTally users;
    // The call goes into all four tallies, so the sections made from them are over the same calls.
    // PageCount::add sends mail through this form and caller sessions through the one below.
    void add(const CountedCall& call) {
        span.add(call);
        days.add(call);
        hours.add(call);
        users.add(call);
    }
    // The same with a caller session's stored name made into a key already.
    void add(const CountedCall& call, const UserTally::Key& key, std::uint64_t hash) {
        span.add(call);
        days.add(call);
        hours.add(call);
        // With the key and hash at hand this goes straight to the name's entry and passes by
        // users.add, so the session is counted by hand on the next line.
        users.of(key, hash).add(call);
        ++users.callerSessions;
    }
    // A tally added to this struct needs its line here and in both add forms; missing here, it
    // would lose the calls counted in the part merged in.
    void mergeLater(const PageCounted& later) {
        span.mergeLater(later.span);
        days.mergeLater(later.days);
        hours.mergeLater(later.hours);
        users.mergeLater(later.users);
    }
};

// And of every call it reads: the all-time figures of every call, the time
// online and the last callers of the chosen ones, and the counted calls
// when they are the chosen ones (counts: no --last).
struct PageCount {
    // False with --last: counted then stays empty during this reading, and renderHtml fills it
    // from a second one.
    bool counts = true;
    // Borrowed, not owned. It is null until renderHtml points it at options.filter, and add
    // dereferences it for chosen calls, so it has to be set before the reading starts.
    const CallerFilter* listed = nullptr;  // who the last callers are
    Tally online;
    NewestList last;
    AllTimeCount all;
    PeriodTally allMonths = tallyPer(TallyPeriod::Month);
    PageCounted counted;
    // The months and the all-time figures take a call whether it is chosen or not; the rest take
    // chosen calls only. With --last 10 and 500 chosen calls, online covers the 500 while counted
    // takes none here.
    void add(const CountedCall& call, bool chosen) {
        allMonths.add(call);
        if (call.record->type != Caller) {
            all.add(call);
            if (chosen && counts) counted.add(call);
        } else {
            // The name's key and hash once, for both tables of names.
            const UserTally::Key key = storedNameKey(call.record->user);
            const std::uint64_t hash = nameHash(key);
            all.add(call, key, hash);
            if (chosen && counts) counted.add(call, key, hash);
        }
        if (!chosen) return;
        online.add(call);
        // A second test on top of chosen: a call can add to the time online and still be left out
        // of the list of last callers.
        if (listedCaller(*call.record, *listed)) last.add(*call.record);
    }
    // counts and listed are settings and not figures, so there is nothing to merge for them.
    void mergeLater(const PageCount& later) {
        online.mergeLater(later.online);
        last.mergeLater(later.last);
        all.mergeLater(later.all);
        allMonths.mergeLater(later.allMonths);
        counted.mergeLater(later.counted);
    }
};

// Gives "-" when the time cannot be converted. In std::tm the year counts from 1900 and the month
// from 0, so 124 and 0 print as 2024-01.
std::string localMinute(std::int64_t seconds) {
    std::tm t{};
    if (!toLocalTime(static_cast<std::time_t>(seconds), &t)) return "-";
    return formatText("%04d-%02d-%02d %02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                      t.tm_hour, t.tm_min);
}

// A stored date text as shown: ISO, "never" when empty, the text itself
// (escaped) when it is no real date.
std::string dateCell(const char date[kStatsDateSize]) {
    std::string text = statsDateText(date);
    // Tested before storedDate, which gives nothing for an empty text as well as for an unreal
    // date; without this an empty date would show as a blank.
    if (text.empty()) return "never";
    std::optional<CivilDate> real = storedDate(date);
    return real ? isoDate(*real) : htmlText(text);
}

// Each figure says what it is over: the ring's calls (the file's last
// slots), or the page's calls, every call of the history where there is one.
void appendFacts(std::string& out, const ViewInput& input, const ViewerOptions& options,
                 const Tally& online) {
    const StatsFile& file = input.file;
    const StatsHead& head = file.head;
    // Callers and mail have a stamp each, so the later one is the file's last update; 0 in both
    // becomes "never" below.
    std::uint32_t updated = std::max(head.callerTotals.stamp, head.mailTotals.stamp);
    // The list points into file.calls, so the period is that of the ring's calls alone, even where
    // the page also has a history.
    CallList all;
    for (const StoredCall& call : file.calls) all.push_back(&call);
    std::optional<CallPeriod> period = periodOf(all);
    // The online figures cover every chosen call, also with --last, so false is passed here; the
    // charts, which follow --last, pass true.
    const std::string scope = pageScope(input, options, false);
    // An empty over leaves the scope mark out. label and value go in as they stand, so a value
    // must be fit for HTML already.
    auto fact = [&](const char* label, const std::string& over, const std::string& value) {
        out += std::string("<li><span class=\"label\">") + label +
               (over.empty() ? std::string() : scopeMark(over)) + "</span> <strong>" + value +
               "</strong></li>";
    };
    out += "<section id=\"board\"><h2>The board</h2><ul class=\"facts\">";
    fact("Calls stored", "in the ring", htmlNumber(static_cast<std::int64_t>(file.calls.size())));
    // lastSlot is an index from 0, so 1023 means 1024 slots; it is widened before the 1 is added,
    // which keeps the sum from overflowing.
    fact("Slots in the ring", "", htmlNumber(std::int64_t{head.header.lastSlot} + 1));
    fact("First stored call", "in the ring", period ? minuteText(period->first) : "none");
    fact("Last stored call", "in the ring", period ? minuteText(period->last) : "none");
    fact("File last updated", "", updated ? localMinute(updated) : "never");
    fact("Time online", scope, durationText(online.minutes) + " h");
    fact("Average call", scope, averageCallText(online));
    out += "</ul></section>\n";
}

// One day's totals, callers and mail side by side.
// The page is read long after it was made: its dates are absolute, never
// "today" or "yesterday".
std::string dayTable(const char* caption, const DayTotals& callers, const DayTotals& mail) {
    // Each column carries its own date, because the callers' totals and the mail's can belong to
    // different days.
    auto head = [&](const char* kind, const DayTotals& t) {
        return std::string("<th class=\"n\">") + kind + "<span class=\"age\">" + dateCell(t.date) +
               "</span></th>";
    };
    std::string out = std::string("<table class=\"day\"><caption>") + caption +
                      "</caption><thead><tr><th></th>" + head("Callers", callers) +
                      head("Mail", mail) + "</tr></thead><tbody>";
    // row.field is a pointer to a member of DayTotals, so one table row reads the same figure from
    // both totals.
    for (const TotalsRow& row : kTotalsRows) {
        out += std::string("<tr><th>") + row.label + "</th>";
        for (const DayTotals* t : {&callers, &mail}) {
            std::int32_t v = t->*row.field;
            out += "<td class=\"n\">" + (row.isBytes ? htmlBytes(v) : htmlNumber(v)) + "</td>";
        }
        out += "</tr>";
    }
    return out + "</tbody></table>";
}

void appendTotals(std::string& out, const ViewInput& input, const std::string& made) {
    const StatsHead& head = input.file.head;
    out +=
        "<section id=\"days\"><h2>The last day of calls and the day before</h2>"
        "<div class=\"pair\">";
    out += dayTable("Current day", head.callerTotals, head.mailTotals);
    out += dayTable("Previous day", head.prevCallerTotals, head.prevMailTotals);
    out += "</div>";
    out +=
        "<p class=\"note\">These totals count each session on the day it ended, also the "
        "sessions kept out of the stored calls; the chart of calls per day counts the stored "
        "calls by the day they started.</p>";
    // The current day is the day of the last session, which need not be today.
    const struct {
        const char* kind;
        const DayTotals& totals;
    } current[] = {{"Callers", head.callerTotals}, {"Mail", head.mailTotals}};
    for (const auto& c : current) {
        std::optional<CivilDate> date = storedDate(c.totals.date);
        // Only a real date other than today's gets a note. With today at 5 May, a last session on
        // 3 May gives "no session on" the 5th and names the 3rd, while a date of 6 May is called
        // ahead of the clock. An empty or unreal date gets no note; the table above already shows
        // it through dateCell.
        if (date && !(*date == input.today))
            out += std::string("<p class=\"note\">") + c.kind + ": no session on " +
                   isoDate(input.today) + " up to " + made + ", when this page was made; " +
                   (dayNumber(*date) < dayNumber(input.today)
                        ? "the last was on " + isoDate(*date) + "."
                        : "the current day is dated " + isoDate(*date) + ", ahead of the clock.") +
                   "</p>";
    }
    out += "</section>\n";
}

void appendBest(std::string& out, const StatsHead& head) {
    // The file keeps them itself, over every day since it was made.
    out += "<section id=\"best\"><h2>Best days" + scopeMark("since the file was made") +
           "</h2><table class=\"compact\">";
    out +=
        "<thead><tr><th></th><th class=\"n\">Callers</th><th "
        "class=\"n\">Mail</th></tr></thead><tbody>";
    // row.entry picks the same record from the callers' and the mail's holders; each has a date of
    // its own, as the two need not fall on one day.
    for (const HoldersRow& row : kHoldersRows) {
        const BestDay& c = head.callerHolders.*row.entry;
        const BestDay& m = head.mailHolders.*row.entry;
        auto value = [&](std::int32_t v) { return row.isBytes ? htmlBytes(v) : htmlNumber(v); };
        out += std::string("<tr><th>") + row.label + "</th><td class=\"n\">" + value(c.value) +
               "<span class=\"age\">" + dateCell(c.date) + "</span></td><td class=\"n\">" +
               value(m.value) + "<span class=\"age\">" + dateCell(m.date) + "</span></td></tr>";
    }
    out += "</tbody></table></section>\n";
}

void appendPerDay(std::string& out, const ViewInput& input, const ViewerOptions& options,
                  const PeriodTally& days) {
    const std::map<std::int64_t, Tally>& perDay = days.per;
    const Tally& undated = days.undated;
    out += "<section id=\"per-day\"><h2>Calls per day" +
           scopeMark(pageScope(input, options, true)) + "</h2>";
    if (perDay.empty()) {
        out += "<p>No calls stored yet.</p></section>\n";
        return;
    }
    // The map is sorted by day number, so its ends are the earliest and latest days. Both reads
    // need an entry in the map, which the return above makes sure of.
    std::int64_t first = perDay.begin()->first;
    std::int64_t last = perDay.rbegin()->first;
    // Both ends count, hence the + 1: with last at 20000 the window starts at 19909, which is 92
    // days. The cast keeps the subtraction signed, as the constant is a std::size_t.
    std::int64_t shownFirst = std::max(first, last - static_cast<std::int64_t>(kChartDays) + 1);
    std::vector<ChartBar> bars;
    // The number of days divided by 12 and rounded up, so that at most 12 bars get a label: 92
    // days give 103 / 12 = 8, with labels on days 0, 8 and so on to 88.
    std::size_t every = static_cast<std::size_t>((last - shownFirst + 1 + 11) / 12);
    // Goes by the calendar and not by the map's entries, so a day without calls still gets its bar
    // and the time axis stays even.
    for (std::int64_t day = shownFirst; day <= last; ++day) {
        ChartBar b;
        CivilDate date = dateOfDay(day);
        b.name = isoDate(date);
        // The label is the ISO date without its year: substr(5) turns 2024-05-03 into 05-03. The
        // other bars keep only their full name.
        if (static_cast<std::size_t>(day - shownFirst) % std::max<std::size_t>(every, 1) == 0)
            b.label = b.name.substr(5);
        auto it = perDay.find(day);
        if (it != perDay.end()) {
            b.callers = it->second.callers;
            b.mail = it->second.mail;
        }
        bars.push_back(b);
    }
    std::string caption =
        "Calls per day from " + isoDate(dateOfDay(shownFirst)) + " to " + isoDate(dateOfDay(last));
    out += barChart("chart-days", caption, "Day", bars);
    if (shownFirst > first)
        out += "<p class=\"note\">The chart shows the last " + std::to_string(kChartDays) +
               " days; the stored calls go back to " + isoDate(dateOfDay(first)) + ".</p>";
    // These calls have no day to stand under, so the bars add up to less than the calls counted;
    // the note gives the difference.
    if (undated.callers + undated.mail > 0)
        out += "<p class=\"note\">" + htmlNumber(undated.callers + undated.mail) +
               " stored calls have no real start date and are not in the chart.</p>";
    out += "</section>\n";
}

// Where the board keeps a history: every call it holds, the callers, and
// calls per month since the first.
void appendAllTimeSection(std::string& out, const ViewInput& input, const AllTimeCount& allTime,
                          const PeriodTally& months) {
    // The history may be a null pointer as well as one that is not present, so the pointer has to
    // be tested first.
    if (!input.history || !input.history->present) return;
    const Tally& t = allTime.tally;
    auto fact = [&](const char* label, const std::string& value) {
        out += std::string("<li><span class=\"label\">") + label + "</span> <strong>" + value +
               "</strong></li>";
    };
    out +=
        "<section id=\"all-time\"><h2>All time</h2><p class=\"note\">Every call the history "
        "holds, the ring's among them.</p><ul class=\"facts\">";
    fact("Since", allTime.period ? minuteText(allTime.period->first) : "none");
    fact("Caller sessions", htmlNumber(t.callers));
    // The number of names in the table, where the fact above gives the number of sessions.
    fact("Callers", htmlNumber(static_cast<std::int64_t>(allTime.callers.keys.size())));
    fact("Mail sessions", htmlNumber(t.mail));
    fact("Downloads", htmlNumber(t.downloads) + " (" + humanBytes(t.downloadBytes) + ")");
    fact("Uploads", htmlNumber(t.uploads) + " (" + humanBytes(t.uploadBytes) + ")");
    fact("Messages", htmlNumber(t.messages));
    out += "</ul>";
    const std::map<std::int64_t, Tally>& perMonth = months.per;
    // With no month in the map the figures stand without a chart; begin and rbegin must not be
    // read from an empty map.
    if (!perMonth.empty()) {
        std::int64_t first = perMonth.begin()->first, last = perMonth.rbegin()->first;
        // The same label step as in appendPerDay, but this chart is not cut to a last stretch: 30
        // months give 41 / 12 = 3, so months 0, 3 and so on to 27 are labelled.
        std::size_t every = static_cast<std::size_t>((last - first + 1 + 11) / 12);
        std::vector<ChartBar> bars;
        for (std::int64_t month = first; month <= last; ++month) {
            ChartBar b;
            b.name = monthName(month);
            if (static_cast<std::size_t>(month - first) % std::max<std::size_t>(every, 1) == 0)
                b.label = b.name;
            auto it = perMonth.find(month);
            if (it != perMonth.end()) {
                b.callers = it->second.callers;
                b.mail = it->second.mail;
            }
            bars.push_back(b);
        }
        out += barChart("chart-months",
                        "Calls per month from " + monthName(first) + " to " + monthName(last),
                        "Month", bars);
    }
    out += "</section>\n";
}

void appendPerHour(std::string& out, const ViewInput& input, const ViewerOptions& options,
                   const HourTally& hours, const CallSpan& span) {
    const std::array<Tally, 24>& perHour = hours.perHour;
    std::vector<ChartBar> bars;
    // The hours are a fixed set, so an empty tally needs no case of its own: the chart has its 24
    // bars with or without calls.
    for (std::size_t h = 0; h < 24; ++h) {
        ChartBar b;
        b.name = formatText("%02zu:00 to %02zu:59", h, h);
        // Labels stand at 00, 03 and so on to 21, eight in all.
        if (h % 3 == 0) b.label = formatText("%02zu", h);
        b.callers = perHour[h].callers;
        b.mail = perHour[h].mail;
        bars.push_back(b);
    }
    out += "<section id=\"per-hour\"><h2>Calls by hour of the day" +
           scopeMark(pageScope(input, options, true)) + "</h2>";
    out += barChart("chart-hours", "Calls by the hour they began, " + periodText(span.period),
                    "Hour", bars);
    out += "</section>\n";
}

void appendLastCallers(std::string& out, const ViewerOptions& options,
                       const std::vector<StoredCall>& oldestFirst) {
    // The list comes oldest first and the table starts with the newest, so it is copied in
    // reverse.
    const std::vector<StoredCall> shown(oldestFirst.rbegin(), oldestFirst.rend());
    const char* what = options.filter.includeMail ? "call" : "caller";
    // One entry reads "The last caller", five read "The last 5 callers"; the word is "call" when
    // the filter lets mail in.
    out +=
        "<section id=\"last\"><h2>The last " +
        (shown.size() == 1 ? std::string(what) : std::to_string(shown.size()) + " " + what + "s") +
        "</h2>";
    if (shown.empty()) {
        out += "<p>No calls yet.</p></section>\n";
        return;
    }
    out +=
        "<div class=\"scroll\"><table class=\"calls\"><thead><tr><th>Date and time</th><th "
        "class=\"n\">Node</th>"
        "<th>Name</th>" +
        std::string(options.hidePlace ? "" : "<th>Place</th>") +
        "<th class=\"n\">Rate</th><th class=\"n\">Sent<span "
        "class=\"age\">files, bytes</span></th>"
        "<th class=\"n\">Received<span class=\"age\">files, "
        "bytes</span></th><th class=\"n\">Length</th><th>Ended</th></tr></thead><tbody>";
    for (const StoredCall& call : shown) {
        const CallRecord& r = call.record;
        // Any type other than Caller is taken as mail, the same split as in PageCount::add.
        bool mail = r.type != Caller;
        // Each value in one <span>, so that the phone layout keeps it together.
        auto cell = [&](const char* label, const char* cls, const std::string& value) {
            // value is written as it stands, because the name's cell holds markup for the mail
            // mark; text from a record must be escaped before it gets here. An empty cls leaves
            // the class attribute out.
            out += std::string("<td data-label=\"") + label + "\"" +
                   (cls[0] ? std::string(" class=\"") + cls + "\"" : "") + "><span>" + value +
                   "</span></td>";
        };
        out += "<tr>";
        cell("Date and time", "when", htmlEscape(callStartText(r)));
        cell("Node", "n", std::to_string(r.node));
        cell("Name", "name",
             htmlText(r.user) + (mail ? " <span class=\"mailmark\">(mail)</span>" : ""));
        // Must follow the same option as the Place heading above, or the cells after it would
        // stand under the wrong headings.
        if (!options.hidePlace) cell("Place", "name", htmlText(r.location));
        cell("Rate", "n", mail ? std::string("-") : htmlNumber(r.connectRate));
        // Sent and Received are seen from the board's side: a caller's downloads are what it sent,
        // the uploads what it received.
        cell("Sent", "n", htmlNumber(r.downloads) + ", " + htmlBytes(r.downloadBytes));
        cell("Received", "n", htmlNumber(r.uploads) + ", " + htmlBytes(r.uploadBytes));
        // A call whose length cannot be worked out shows a dash, so it is not mistaken for one of
        // 0 minutes.
        std::optional<std::int64_t> length = callLength(r);
        cell("Length", "n", length ? std::to_string(*length) + " min" : std::string("-"));
        cell("Ended", "", htmlEscape(disconnectText(r.disconnect)));
        out += "</tr>";
    }
    out += "</tbody></table></div></section>\n";
}

}  // namespace

std::string renderHtml(const ViewInput& input, const ViewerOptions& options, const char* version) {
    // The title is still plain text after this, so both places that use it below pass it through
    // htmlEscape.
    std::string title = options.title.empty() ? "Call statistics" : cleanUtf8(options.title);
    // The policy lets the browser load nothing and run no script; only inline styles are allowed,
    // which the style element needs. A script, image or outside style sheet added to the page
    // would be blocked until the policy names it.
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
        "'unsafe-inline'; "
        "base-uri 'none'; form-action 'none'\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<meta name=\"referrer\" content=\"no-referrer\">\n"
        "<meta name=\"robots\" content=\"noindex, nofollow\">\n"
        "<meta name=\"color-scheme\" content=\"light dark\">\n"
        "<meta name=\"generator\" content=\"tallyback-stats " +
        htmlEscape(version) +
        "\">\n"
        "<title>" +
        htmlEscape(title) + "</title>\n<style>" + kPageStyle + "</style>\n</head>\n<body>\n";
    // Worked out once, so that the header, the notes on the current day and the footer all give
    // the same minute.
    std::string made = localMinute(input.madeAt);
    out += "<header><h1>" + htmlEscape(title) + "</h1><p class=\"made\">Made " + made + " from " +
           htmlText(input.file.name) + "</p></header>\n<main class=\"grid\">\n";
    PageCount empty;
    // These settings must be in place before countEveryCall, as PageCount::add goes by them while
    // the calls are read.
    empty.counts = input.last == 0;
    empty.listed = &options.filter;
    // The length of the last callers' list comes from input.listed; input.last limits the counted
    // calls instead.
    empty.last.wanted = static_cast<std::size_t>(input.listed);
    // Every call first: what the history holds and its damage are said as
    // that reading found them; the newest --last N are then read from its
    // end (stream.fromEnd), which leaves them as they are.
    PageCount page = countEveryCall(input, empty);
    // counted is still empty here, as counts was false, and is replaced whole; online, last and
    // the all-time figures keep what the first reading gave them.
    if (input.last > 0) page.counted = countCalls(input, PageCounted{});
    const PageCounted& counted = page.counted;
    appendFacts(out, input, options, page.online);
    if (options.onNow) appendOnNow(out, input, options.filter);
    appendTotals(out, input, made);
    appendBest(out, input.file.head);
    appendPerDay(out, input, options, counted.days);
    appendAllTimeSection(out, input, page.all, page.allMonths);
    appendPerHour(out, input, options, counted.hours, counted.span);
    appendPerWeekday(out, input, options, counted.days, counted.span);
    appendSessionHealth(out, input, options, counted.days);
    appendTopCallers(out, input, counted.users, counted.span);
    appendLastCallers(out, options, page.last.calls());
    out += "</main>\n<footer>Made " + made + " by tallyback-stats " + htmlEscape(version) +
           ". Times are the board's local time.</footer>\n</body>\n</html>\n";
    return out;
}
