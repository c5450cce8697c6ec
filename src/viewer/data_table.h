// A view's rows as data, the one table that --json and --csv of a counting
// view are written from (view_data.h writes it; each view fills its rows).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "viewer/call_select.h"

// One value of a row: a number, a text, or none (JSON null, an empty CSV
// field), such as the median connect rate of a day without callers.
struct DataCell {
    enum class Kind { Number, Text, None } kind = Kind::None;
    std::int64_t number = 0;
    std::string text;  // CP437, as stored
};

struct DataTable {
    std::string view;  // the view's option: "days"
    std::optional<CallPeriod> period;
    std::size_t calls = 0;
    bool fromHistory = false;
    std::int64_t unplacedCallers = 0;  // calls the view cannot place (no real start)
    std::int64_t unplacedMail = 0;
    std::vector<std::string> columns;
    std::vector<std::vector<DataCell>> rows;
    // --online: the minute the view was made, in place of the calls' fields.
    std::optional<CallMinute> now;
};

// A cell of each kind.
inline DataCell numberCell(std::int64_t n) { return {DataCell::Kind::Number, n, {}}; }
inline DataCell textCell(std::string t) { return {DataCell::Kind::Text, 0, std::move(t)}; }
