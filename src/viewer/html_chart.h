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

// A chart of stacked bars, its numbers in each bar's <title> and, for
// screen readers, in a table.  Only SVG elements and attributes that draw;
// the colours come from the page's style.
std::string barChart(const std::string& id, const std::string& caption, const char* nameHead,
                     const std::vector<ChartBar>& bars);
