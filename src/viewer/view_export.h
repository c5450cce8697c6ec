// The exports of a sound statistics file (doc/tallyback-stats.md):
//  - JSON: every block of the head and every stored call, by the names the
//    file format gives them; text in UTF-8, control bytes escaped \u00XX.
//  - CSV: the stored calls, oldest first, after a header row; RFC 4180
//    (CR LF line ends, a field with a comma, quote or line break quoted).
#pragma once

#include <string>

#include "stats/stats_read.h"

std::string renderJson(const StatsFile& file);
std::string renderCsv(const StatsFile& file);

// text from the file (CP437) as a JSON string, quotes included.
std::string jsonString(const std::string& text);
// text from the file (CP437) as one CSV field.
std::string csvField(const std::string& text);
