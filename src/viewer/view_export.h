// The exports of a sound statistics file (doc/tallyback-stats.md):
//  - JSON: every block of the head and every stored call, by the names the
//    file format gives them; text in UTF-8, control bytes escaped \u00XX.
//  - CSV: the stored calls, oldest first, after a header row; RFC 4180
//    (CR LF line ends, a field with a comma, quote or line break quoted).
//    A text cell that a spreadsheet would take for a formula (starting with
//    =, +, -, @, tab or CR) gets a leading apostrophe.  Control bytes that
//    callers typed (ESC, BEL, TAB, DEL) become '?', as on the terminal, so
//    that the file is safe to cat; --raw keeps them for scripts.
//  - Both add ISO 8601 fields (a call's start and end, a block's day) beside
//    the stored numbers and texts, which stay as they are.
#pragma once

#include <string>

#include "viewer/view_input.h"

// The version of the JSON's layout, its "version" field.  Version 1 had no
// such field; version 2 added it, "day" to the day blocks and best days, and
// "start" and "end" to the calls; version 3 added "minutes" to the calls
// (also CSV's last column) and the "online" block.  Fields are only added,
// never renamed or moved.
constexpr int kJsonVersion = 3;

// Both list the chosen calls (input.calls, the newest input.last of them).
std::string renderJson(const ViewInput& input);
std::string renderCsv(const ViewInput& input);

// text from the file (CP437) as a JSON string, quotes included.
std::string jsonString(const std::string& text);
// text from the file (CP437) as one CSV field; raw keeps control bytes.
std::string csvField(const std::string& text, bool raw = false);
