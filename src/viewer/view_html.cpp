#include "viewer/view_html.h"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/host.h"
#include "viewer/call_text.h"
#include "viewer/cp437.h"
#include "viewer/head_rows.h"
#include "viewer/view_counts.h"
#include "viewer/view_periods.h"

namespace {

constexpr std::size_t kChartDays = 92;  // the days chart shows at most this many

// The whole style of the page.  Colours are variables, so that the dark
// scheme and the print layout change them in one place.
const char* const kStyle = R"(
:root{--bg:#f7f7f4;--card:#fff;--fg:#1d1f21;--muted:#5c6166;--line:#d9dbd6;--callers:#2f6db5;--mail:#d9822b;--grid:#e6e7e3;--head:#eef1f5}
@media (prefers-color-scheme:dark){:root{--bg:#15181c;--card:#1e2228;--fg:#e6e6e3;--muted:#a3a8ae;--line:#353b43;--callers:#6ea8ef;--mail:#f0a45d;--grid:#2c3138;--head:#262b33}}
*{box-sizing:border-box}
html{-webkit-text-size-adjust:100%}
body{margin:0;background:var(--bg);color:var(--fg);font:15px/1.45 system-ui,-apple-system,"Segoe UI",Roboto,"Helvetica Neue",Arial,sans-serif}
header,main,footer{max-width:1120px;margin:0 auto;padding:0 20px}
header{padding-top:28px;padding-bottom:8px}
h1{font-size:1.7em;margin:0 0 4px;overflow-wrap:anywhere}
h2{font-size:1.1em;margin:0 0 12px}
.made,footer{color:var(--muted);font-size:.9em}
footer{padding-top:8px;padding-bottom:28px}
.grid{display:grid;grid-template-columns:minmax(0,1fr);gap:18px;margin:18px auto}
section{background:var(--card);border:1px solid var(--line);border-radius:10px;padding:16px 18px;min-width:0}
.facts{display:grid;grid-template-columns:repeat(auto-fit,minmax(180px,1fr));gap:10px;margin:0;padding:0;list-style:none}
.facts li{background:var(--head);border-radius:8px;padding:10px 12px}
.facts .label{display:block;color:var(--muted);font-size:.85em}
.facts strong{display:block;margin-top:2px;font-size:1.15em;white-space:nowrap}
table{border-collapse:collapse;width:100%;font-variant-numeric:tabular-nums}
th,td{padding:5px 8px;border-bottom:1px solid var(--line);text-align:left;vertical-align:top}
thead th{background:var(--head);font-weight:600;font-size:.9em}
td.n,th.n{text-align:right;white-space:nowrap}
td.name{overflow-wrap:anywhere;min-width:7em}
table.compact{width:auto;min-width:50%}
.pair{display:flex;gap:24px;flex-wrap:wrap}
.pair table{flex:1 1 300px;width:auto}
caption{text-align:left;font-weight:600;padding:0 0 6px}
.when{white-space:nowrap}
.age{display:block;color:var(--muted);font-weight:400;font-size:.85em}
.note{color:var(--muted);font-size:.9em;margin:10px 0 0}
.scroll{overflow-x:auto}
figure .scroll{direction:rtl}
figure .scroll svg{direction:ltr}
figure{margin:0}
figcaption{color:var(--muted);font-size:.9em;margin-top:6px}
svg{display:block;width:100%;height:auto}
svg text{fill:var(--muted);font-size:11px}
svg .axis{stroke:var(--line)}
svg .gridline{stroke:var(--grid)}
svg .callers{fill:var(--callers)}
svg .mail{fill:var(--mail)}
.key{margin:0 3px 0 10px}
.key.callers{color:var(--callers)}
.key.mail{color:var(--mail)}
.mailmark{color:var(--muted);font-size:.85em}
.sr-only{position:absolute;width:1px;height:1px;padding:0;margin:-1px;overflow:hidden;clip:rect(0,0,0,0);white-space:nowrap;border:0}
@media (max-width:600px){
 header,main,footer{padding:0 12px}
 header{padding-top:18px}
 .grid{gap:12px}
 table.compact{width:100%}
 .facts{grid-template-columns:minmax(0,1fr);gap:6px}
 .facts li{display:flex;justify-content:space-between;align-items:baseline;gap:10px;padding:6px 10px}
 .facts strong{font-size:1em;margin:0}
 th,td{padding:4px 5px}
 figure .scroll svg{min-width:640px}
 svg text{font-size:13px}
 section{padding:12px}
 table.calls thead{display:none}
 table.calls tr{display:block;border-bottom:1px solid var(--line);padding:6px 0}
 table.calls td{display:flex;justify-content:space-between;gap:12px;border:0;padding:2px 0;text-align:right;min-width:0}
 table.calls td span{min-width:0;overflow-wrap:anywhere}
 table.calls td::before{content:attr(data-label);color:var(--muted);text-align:left}
}
@media print{
 :root{--bg:#fff;--card:#fff;--fg:#000;--muted:#444;--line:#999;--head:#eee;--grid:#ddd}
 body{font-size:11pt}
 .grid{display:block}
 section{break-inside:avoid;border:0;border-radius:0;padding:8px 0;margin-bottom:8px}
 .scroll{overflow:visible}
}
)";

std::string number(std::int64_t value) {
    // Thousands apart with a thin space, so that long counts read at a glance.
    std::string digits = std::to_string(value < 0 ? -value : value);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += "\xe2\x80\xaf";
        out += digits[i];
    }
    return (value < 0 ? "-" : "") + out;
}

// A byte count: units for the eye, the exact count on hover.
std::string bytes(std::int64_t value) {
    return "<span title=\"" + std::to_string(value) + " bytes\">" + humanBytes(value) + "</span>";
}

std::string localMinute(std::int64_t seconds) {
    std::tm t{};
    if (!toLocalTime(static_cast<std::time_t>(seconds), &t)) return "-";
    return formatText("%04d-%02d-%02d %02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                      t.tm_hour, t.tm_min);
}

std::optional<CivilDate> blockDate(const char date[kStatsDateSize]) {
    return statsTextDate(statsDateText(date));
}

// A stored date text as shown: ISO, "never" when empty, the text itself
// (escaped) when it is no real date.
std::string dateCell(const char date[kStatsDateSize]) {
    std::string text = statsDateText(date);
    if (text.empty()) return "never";
    std::optional<CivilDate> real = statsTextDate(text);
    return real ? isoDate(*real) : htmlText(text);
}

void appendFacts(std::string& out, const ViewInput& input) {
    const StatsFile& file = input.file;
    const StatsHead& head = file.head;
    std::uint32_t updated = std::max(head.callerTotals.stamp, head.mailTotals.stamp);
    CallList all;
    for (const StoredCall& call : file.calls) all.push_back(&call);
    std::optional<CallPeriod> period = periodOf(all);
    auto fact = [&](const char* label, const std::string& value) {
        out += std::string("<li><span class=\"label\">") + label + "</span> <strong>" + value +
               "</strong></li>";
    };
    out += "<section id=\"board\"><h2>The board</h2><ul class=\"facts\">";
    fact("Calls stored", number(static_cast<std::int64_t>(file.calls.size())));
    fact("Slots in the ring", number(std::int64_t{head.header.lastSlot} + 1));
    fact("First stored call", period ? minuteText(period->first) : "none");
    fact("Last stored call", period ? minuteText(period->last) : "none");
    fact("File last updated", updated ? localMinute(updated) : "never");
    Tally online;
    for (const StoredCall* call : input.calls) online.add(*call);
    fact("Time online", durationText(online.minutes) + " h");
    fact("Average call", averageCallText(online));
    out += "</ul></section>\n";
}

// One day's totals, callers and mail side by side.
// The page is read long after it was made: its dates are absolute, never
// "today" or "yesterday".
std::string dayTable(const char* caption, const DayTotals& callers, const DayTotals& mail) {
    auto head = [&](const char* kind, const DayTotals& t) {
        return std::string("<th class=\"n\">") + kind + "<span class=\"age\">" + dateCell(t.date) +
               "</span></th>";
    };
    std::string out = std::string("<table class=\"day\"><caption>") + caption +
                      "</caption><thead><tr><th></th>" + head("Callers", callers) +
                      head("Mail", mail) + "</tr></thead><tbody>";
    for (const TotalsRow& row : kTotalsRows) {
        out += std::string("<tr><th>") + row.label + "</th>";
        for (const DayTotals* t : {&callers, &mail}) {
            std::int32_t v = t->*row.field;
            out += "<td class=\"n\">" + (row.isBytes ? bytes(v) : number(v)) + "</td>";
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
        std::optional<CivilDate> date = blockDate(c.totals.date);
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
    out += "<section id=\"best\"><h2>Best days</h2><table class=\"compact\">";
    out +=
        "<thead><tr><th></th><th class=\"n\">Callers</th><th "
        "class=\"n\">Mail</th></tr></thead><tbody>";
    for (const HoldersRow& row : kHoldersRows) {
        const BestDay& c = head.callerHolders.*row.entry;
        const BestDay& m = head.mailHolders.*row.entry;
        auto value = [&](std::int32_t v) { return row.isBytes ? bytes(v) : number(v); };
        out += std::string("<tr><th>") + row.label + "</th><td class=\"n\">" + value(c.value) +
               "<span class=\"age\">" + dateCell(c.date) + "</span></td><td class=\"n\">" +
               value(m.value) + "<span class=\"age\">" + dateCell(m.date) + "</span></td></tr>";
    }
    out += "</tbody></table></section>\n";
}

// One bar of a chart: callers at the bottom, mail stacked on top.
struct Bar {
    std::string label;  // under the bar; empty for none
    std::string name;   // in the hover text and the table
    std::int64_t callers = 0;
    std::int64_t mail = 0;
};

// A chart of stacked bars, its numbers in each bar's <title> and, for
// screen readers, in a table.  Only SVG elements and attributes that draw;
// the colours come from the page's style.
std::string barChart(const std::string& id, const std::string& caption, const char* nameHead,
                     const std::vector<Bar>& bars) {
    const double width = 720, height = 230, left = 40, right = 8, top = 10, bottom = 28;
    double plotWidth = width - left - right, plotHeight = height - top - bottom;
    std::int64_t most = 1;
    for (const Bar& b : bars) most = std::max(most, b.callers + b.mail);
    // Grid lines a round step apart (1, 2 or 5 times a power of ten), at
    // most five of them, the top one at or above the busiest bar.
    std::int64_t step = 1;
    for (std::int64_t power = 1; (most + step - 1) / step > 5; power *= 10) {
        for (std::int64_t m : {1, 2, 5}) {
            step = m * power;
            if ((most + step - 1) / step <= 5) break;
        }
    }
    int lines = static_cast<int>((most + step - 1) / step);
    std::int64_t axisTop = step * lines;
    double slot = plotWidth / static_cast<double>(std::max<std::size_t>(bars.size(), 1));
    double barWidth = std::clamp(slot * 0.78, 1.0, 36.0);
    std::string out = "<figure><div class=\"scroll\"><svg id=\"" + id +
                      "\" viewBox=\"0 0 720 230\" role=\"img\" aria-label=\"" +
                      htmlEscape(caption) + "\"><title>" + htmlEscape(caption) + "</title>";
    for (int i = 0; i <= lines; ++i) {
        double y = top + plotHeight - plotHeight * i / lines;
        out += formatText("<line class=\"%s\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>",
                          i == 0 ? "axis" : "gridline", left, y, width - right, y);
        out += formatText("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%lld</text>", left - 6,
                          y + 4, static_cast<long long>(step * i));
    }
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const Bar& b = bars[i];
        double x = left + slot * static_cast<double>(i) + (slot - barWidth) / 2;
        double callersHeight =
            plotHeight * static_cast<double>(b.callers) / static_cast<double>(axisTop);
        double mailHeight = plotHeight * static_cast<double>(b.mail) / static_cast<double>(axisTop);
        double base = top + plotHeight;
        out += "<g><title>" + htmlEscape(b.name) + ": " + std::to_string(b.callers) + " caller" +
               (b.callers == 1 ? "" : "s") + ", " + std::to_string(b.mail) + " mail</title>";
        out += formatText(
            "<rect class=\"callers\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\"/>", x,
            base - callersHeight, barWidth, callersHeight);
        out += formatText(
            "<rect class=\"mail\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\"/>", x,
            base - callersHeight - mailHeight, barWidth, mailHeight);
        // A transparent column over the whole height, so the hover text is
        // found on short bars too.
        out += formatText(
            "<rect x=\"%.2f\" y=\"%.1f\" width=\"%.2f\" height=\"%.1f\" fill=\"transparent\"/></g>",
            left + slot * static_cast<double>(i), top, slot, plotHeight);
        if (!b.label.empty())
            out += formatText("<text x=\"%.2f\" y=\"%.1f\" text-anchor=\"middle\">%s</text>",
                              x + barWidth / 2, height - 10, htmlEscape(b.label).c_str());
    }
    out += "</svg></div><figcaption>" + htmlEscape(caption) +
           "<span class=\"key callers\" aria-hidden=\"true\">\xe2\x96\xa0</span>callers"
           "<span class=\"key mail\" "
           "aria-hidden=\"true\">\xe2\x96\xa0</span>mail</figcaption></figure>";
    out += "<table class=\"sr-only\"><caption>" + htmlEscape(caption) +
           "</caption><thead><tr><th>" + nameHead +
           "</th><th>Callers</th><th>Mail</th></tr></thead><tbody>";
    for (const Bar& b : bars)
        out += "<tr><td>" + htmlEscape(b.name) + "</td><td>" + std::to_string(b.callers) +
               "</td><td>" + std::to_string(b.mail) + "</td></tr>";
    out += "</tbody></table>";
    return out;
}

void appendPerDay(std::string& out, const ViewInput& input) {
    CallList calls = countedCalls(input);
    Tally undated;
    std::map<std::int64_t, Tally> perDay = tallyByDay(calls, undated);
    out += "<section id=\"per-day\"><h2>Calls per day</h2>";
    if (perDay.empty()) {
        out += "<p>No calls stored yet.</p></section>\n";
        return;
    }
    std::int64_t first = perDay.begin()->first;
    std::int64_t last = perDay.rbegin()->first;
    std::int64_t shownFirst = std::max(first, last - static_cast<std::int64_t>(kChartDays) + 1);
    std::vector<Bar> bars;
    std::size_t every = static_cast<std::size_t>((last - shownFirst + 1 + 11) / 12);
    for (std::int64_t day = shownFirst; day <= last; ++day) {
        Bar b;
        CivilDate date = dateOfDay(day);
        b.name = isoDate(date);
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
    if (undated.callers + undated.mail > 0)
        out += "<p class=\"note\">" + number(undated.callers + undated.mail) +
               " stored calls have no real start date and are not in the chart.</p>";
    out += "</section>\n";
}

// Where the board keeps a history: every call it holds, the callers, and
// calls per month since the first.
void appendAllTimeSection(std::string& out, const ViewInput& input) {
    if (!input.history || !input.history->present) return;
    AllTime allTime = allTimeOf(*input.history);
    const CallList& all = allTime.calls;
    const Tally& t = allTime.tally;
    auto fact = [&](const char* label, const std::string& value) {
        out += std::string("<li><span class=\"label\">") + label + "</span> <strong>" + value +
               "</strong></li>";
    };
    out += "<section id=\"all-time\"><h2>All time</h2><ul class=\"facts\">";
    fact("Since", periodOf(all) ? minuteText(periodOf(all)->first) : "none");
    fact("Caller sessions", number(t.callers));
    fact("Callers", number(static_cast<std::int64_t>(allTime.callers)));
    fact("Mail sessions", number(t.mail));
    fact("Downloads", number(t.downloads) + " (" + humanBytes(t.downloadBytes) + ")");
    fact("Uploads", number(t.uploads) + " (" + humanBytes(t.uploadBytes) + ")");
    fact("Messages", number(t.messages));
    out += "</ul>";
    Tally undated;
    std::map<std::int64_t, Tally> perMonth = tallyByMonth(all, undated);
    if (!perMonth.empty()) {
        std::int64_t first = perMonth.begin()->first, last = perMonth.rbegin()->first;
        std::size_t every = static_cast<std::size_t>((last - first + 1 + 11) / 12);
        std::vector<Bar> bars;
        for (std::int64_t month = first; month <= last; ++month) {
            Bar b;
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

void appendPerHour(std::string& out, const ViewInput& input) {
    CallList calls = countedCalls(input);
    Tally outside;
    std::array<Tally, 24> perHour = tallyByHour(calls, outside);
    std::vector<Bar> bars;
    for (std::size_t h = 0; h < 24; ++h) {
        Bar b;
        b.name = formatText("%02zu:00 to %02zu:59", h, h);
        if (h % 3 == 0) b.label = formatText("%02zu", h);
        b.callers = perHour[h].callers;
        b.mail = perHour[h].mail;
        bars.push_back(b);
    }
    out += "<section id=\"per-hour\"><h2>Calls by hour of the day</h2>";
    out +=
        barChart("chart-hours", "Calls by the hour they began, " + periodText(calls), "Hour", bars);
    out += "</section>\n";
}

void appendLastCallers(std::string& out, const ViewInput& input, const ViewerOptions& options) {
    std::size_t wanted = static_cast<std::size_t>(input.listed);
    CallList shown = lastCallers(input.calls, options.filter, wanted);
    const char* what = options.filter.includeMail ? "call" : "caller";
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
    for (const StoredCall* call : shown) {
        const CallRecord& r = call->record;
        bool mail = r.type != Caller;
        // Each value in one <span>, so that the phone layout keeps it together.
        auto cell = [&](const char* label, const char* cls, const std::string& value) {
            out += std::string("<td data-label=\"") + label + "\"" +
                   (cls[0] ? std::string(" class=\"") + cls + "\"" : "") + "><span>" + value +
                   "</span></td>";
        };
        out += "<tr>";
        cell("Date and time", "when", htmlEscape(callStartText(r)));
        cell("Node", "n", std::to_string(r.node));
        cell("Name", "name",
             htmlText(r.user) + (mail ? " <span class=\"mailmark\">(mail)</span>" : ""));
        if (!options.hidePlace) cell("Place", "name", htmlText(r.location));
        cell("Rate", "n", mail ? std::string("-") : number(r.connectRate));
        cell("Sent", "n", number(r.downloads) + ", " + bytes(r.downloadBytes));
        cell("Received", "n", number(r.uploads) + ", " + bytes(r.uploadBytes));
        std::optional<std::int64_t> length = callLength(r);
        cell("Length", "n", length ? std::to_string(*length) + " min" : std::string("-"));
        cell("Ended", "", htmlEscape(disconnectText(r.disconnect)));
        out += "</tr>";
    }
    out += "</tbody></table></div></section>\n";
}

}  // namespace

std::string htmlEscape(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (char c : utf8) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c; break;
        }
    }
    return out;
}

std::string htmlText(const std::string& cp437) { return htmlEscape(cp437ToTerminal(cp437)); }

std::string cleanUtf8(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t length = c < 0x80         ? 1
                             : (c >> 5) == 6  ? 2
                             : (c >> 4) == 14 ? 3
                             : (c >> 3) == 30 ? 4
                                              : 0;
        bool whole = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; whole && k < length; ++k)
            whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        if (!whole) {
            out += "\xef\xbf\xbd";  // U+FFFD
            ++i;
            continue;
        }
        if (length == 1 && (c < 0x20 || c == 0x7F))
            out += '?';
        else
            out.append(text, i, length);
        i += length;
    }
    return out;
}

std::string renderHtml(const ViewInput& input, const ViewerOptions& options, const char* version) {
    std::string title = options.title.empty() ? "Call statistics" : cleanUtf8(options.title);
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
        htmlEscape(title) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
    std::string made = localMinute(input.madeAt);
    out += "<header><h1>" + htmlEscape(title) + "</h1><p class=\"made\">Made " + made + " from " +
           htmlText(input.file.name) + "</p></header>\n<main class=\"grid\">\n";
    appendFacts(out, input);
    appendTotals(out, input, made);
    appendBest(out, input.file.head);
    appendPerDay(out, input);
    appendAllTimeSection(out, input);
    appendPerHour(out, input);
    appendLastCallers(out, input, options);
    out += "</main>\n<footer>Made " + made + " by tallyback-stats " + htmlEscape(version) +
           ". Times are the board's local time.</footer>\n</body>\n</html>\n";
    return out;
}
