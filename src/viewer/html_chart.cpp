#include "viewer/html_chart.h"

#include <algorithm>

#include "viewer/call_text.h"
#include "viewer/html_text.h"

// A chart of stacked bars, its numbers in each bar's <title> and, for
// screen readers, in a table.  Only SVG elements and attributes that draw;
// the colours come from the page's style.
std::string barChart(const std::string& id, const std::string& caption, const char* nameHead,
                     const std::vector<ChartBar>& bars, const ChartKey& first,
                     const ChartKey* second) {
    const double width = 720, height = 230, left = 40, right = 8, top = 10, bottom = 28;
    double plotWidth = width - left - right, plotHeight = height - top - bottom;
    std::int64_t most = 1;
    for (const ChartBar& b : bars) most = std::max(most, b.callers + b.mail);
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
    // A label's width in the chart's units at the largest size the style
    // gives (13 on a phone): digits and letters about 0.62 of it, and a gap.
    std::size_t longest = 0;
    for (const ChartBar& b : bars) longest = std::max(longest, b.label.size());
    const double labelRoom = static_cast<double>(longest) * 13 * 0.62 + 8;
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
    bool labelled = false;
    std::size_t lastLabel = 0;
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const ChartBar& b = bars[i];
        double x = left + slot * static_cast<double>(i) + (slot - barWidth) / 2;
        double callersHeight =
            plotHeight * static_cast<double>(b.callers) / static_cast<double>(axisTop);
        double mailHeight = plotHeight * static_cast<double>(b.mail) / static_cast<double>(axisTop);
        double base = top + plotHeight;
        out += "<g><title>" + htmlEscape(b.name) + ": " + std::to_string(b.callers) + " " +
               (b.callers == 1 ? first.one : first.many) +
               (second ? ", " + std::to_string(b.mail) + " " +
                             (b.mail == 1 ? second->one : second->many)
                       : std::string()) +
               "</title>";
        out += formatText(
            "<rect class=\"callers\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\"/>", x,
            base - callersHeight, barWidth, callersHeight);
        if (second)
            out += formatText(
                "<rect class=\"mail\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\"/>", x,
                base - callersHeight - mailHeight, barWidth, mailHeight);
        // A transparent column over the whole height, so the hover text is
        // found on short bars too.
        out += formatText(
            "<rect x=\"%.2f\" y=\"%.1f\" width=\"%.2f\" height=\"%.1f\" fill=\"transparent\"/></g>",
            left + slot * static_cast<double>(i), top, slot, plotHeight);
        if (!b.label.empty() &&
            (!labelled || slot * static_cast<double>(i - lastLabel) >= labelRoom)) {
            labelled = true;
            lastLabel = i;
            out += formatText("<text x=\"%.2f\" y=\"%.1f\" text-anchor=\"middle\">%s</text>",
                              x + barWidth / 2, height - 10, htmlEscape(b.label).c_str());
        }
    }
    out += "</svg></div><figcaption>" + htmlEscape(caption) +
           "<span class=\"key callers\" aria-hidden=\"true\">\xe2\x96\xa0</span>" + first.many;
    if (second)
        out += std::string("<span class=\"key mail\" aria-hidden=\"true\">\xe2\x96\xa0</span>") +
               second->many;
    out += "</figcaption></figure>";
    // A table lays out as wide as its cells whatever its own width: the box
    // around it is the one kept 1 pixel wide, so that the page is no wider.
    out += "<div class=\"sr-only\"><table><caption>" + htmlEscape(caption) +
           "</caption><thead><tr><th>" + nameHead + "</th><th>" + first.head + "</th>" +
           (second ? std::string("<th>") + second->head + "</th>" : std::string()) +
           "</tr></thead><tbody>";
    for (const ChartBar& b : bars)
        out += "<tr><td>" + htmlEscape(b.name) + "</td><td>" + std::to_string(b.callers) + "</td>" +
               (second ? "<td>" + std::to_string(b.mail) + "</td>" : std::string()) + "</tr>";
    out += "</tbody></table></div>";
    return out;
}
