// The web page's charts: stacked bars in inline SVG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One bar of a chart: callers at the bottom, mail stacked on top.
struct ChartBar {
    std::string label;  // under the bar; empty for none
    std::string name;   // in the hover text and the table
    std::int64_t callers = 0;
    std::int64_t mail = 0;
};

// What a chart's bars count: "caller", "callers", "Callers" (hover text,
// key, the head of the table's column).
struct ChartKey {
    const char* one;
    const char* many;
    const char* head;
};
inline constexpr ChartKey kCallersKey{"caller", "callers", "Callers"};
inline constexpr ChartKey kMailKey{"mail", "mail", "Mail"};

// A chart of stacked bars, its numbers in each bar's <title> and, for
// screen readers, in a table.  Only SVG elements and attributes that draw;
// the colours come from the page's style.  The bars count first (in the
// callers' colour) and second on top (the mail's), or first alone when
// second is null.  Labels that would run into the one before are left out.
std::string barChart(const std::string& id, const std::string& caption, const char* nameHead,
                     const std::vector<ChartBar>& bars, const ChartKey& first = kCallersKey,
                     const ChartKey* second = &kMailKey);
