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
// Both are written as they are made, a piece of some 64 KB at a time, from
// the calls as they are read (export_feed.h): a history of a million calls
// is never held in memory, as a list or as text.
#pragma once

#include <string>

#include "platform/output_file.h"
#include "viewer/view_input.h"

// The version of the JSON's layout, its "version" field.  Version 1 had no
// such field; version 2 added it, "day" to the day blocks and best days, and
// "start" and "end" to the calls; version 3 added "minutes" to the calls
// (also CSV's last column) and the "online" block.  Fields are only added,
// never renamed or moved.
constexpr int kJsonVersion = 3;

enum class ExportForm { json, csv };

// How the writing of an export ended.
enum class ExportEnd {
    made,         // every byte handed to put
    writeFailed,  // put failed; nothing more was handed to it
    cutShort,     // the history failed part way, after some bytes had left
    nothing,      // no statistics file and no history to read: nothing was handed to put
};

// Writes the export of the chosen calls (those feedExportedCalls hands
// over; the newest input.listed of them when given, found by counting them
// first in a reading of their own) to put, piece by piece, each piece
// ending at a call's end.  Where the history turns out unreadable before
// any byte has left, the ring's calls are written alone, as a board
// without a history shows them.
ExportEnd writeExport(const ViewInput& input, ExportForm form, const OutputPut& put);

// The same, whole, in a string.
std::string renderJson(const ViewInput& input);
std::string renderCsv(const ViewInput& input);

// text from the file (CP437) as a JSON string, quotes included.
std::string jsonString(const std::string& text);
// text from the file (CP437) as one CSV field; raw keeps control bytes.
std::string csvField(const std::string& text, bool raw = false);
