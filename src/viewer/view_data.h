// The counting views as data (--json or --csv with --hours, --days,
// --months, --years, --weekdays, --sessions, --nodes, --top, --top-days,
// --top-months, --online): the rows the view shows, counted as it counts them, with
// no text made for people.  doc/tallyback-stats.md describes both forms.
//  - JSON: one object with "version", "view", the period and number of the
//    calls counted, where they come from ("history" or "ring"), the calls
//    that the view cannot place, and "rows", an object a row.
//    --online has "now", the minute the view was made, in place of the
//    period, the calls, their source and the unplaced calls.
//  - CSV: a header row of the same names, then the rows; RFC 4180 as the
//    calls' CSV is.
// A row holds numbers as they are summed (bytes as bytes, time online as
// minutes), dates in ISO 8601 and names in UTF-8.  Totals are left to the
// reader: every row adds up to them.
#pragma once

#include <string>

#include "viewer/data_table.h"
#include "viewer/view_input.h"
#include "viewer/viewer_options.h"

// The version of the views' JSON layout, its "version" field.  Fields are
// only added, never renamed or moved.
constexpr int kViewJsonVersion = 1;

// The rows of options.view, a counting view.
DataTable viewData(const ViewInput& input, const ViewerOptions& options);

std::string dataJson(const DataTable& table);
std::string dataCsv(const DataTable& table, bool raw);
