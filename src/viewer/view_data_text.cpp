// The counting views' rows written as JSON and as CSV (view_data.h).

#include "viewer/call_text.h"
#include "viewer/date_text.h"
#include "viewer/view_data.h"
#include "viewer/view_export.h"

namespace {

// A None cell leaves the switch by its break and comes out as null, so a reader can tell a missing
// value from 0 or an empty text.
std::string jsonCell(const DataCell& cell) {
    switch (cell.kind) {
    case DataCell::Kind::Number: return std::to_string(cell.number);
    case DataCell::Kind::Text: return jsonString(cell.text);
    case DataCell::Kind::None: break;
    }
    return "null";
}

// Without a period both ends are a bare null; only a real minute gets quotes.
std::string jsonMinute(const std::optional<CallPeriod>& period, bool last) {
    if (!period) return "null";
    return "\"" + minuteText(last ? period->last : period->first, 'T') + "\"";
}

// The "rows" field and the end of the object.
std::string rowsJson(const DataTable& table) {
    std::string out = "  \"rows\": [";
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        out += r == 0 ? "\n    {" : ",\n    {";
        // The cell is taken at the index of its column name, so each row must hold at least as
        // many cells as there are columns; a shorter one would be read past its end.
        for (std::size_t c = 0; c < table.columns.size(); ++c)
            out +=
                (c == 0 ? "\"" : ", \"") + table.columns[c] + "\": " + jsonCell(table.rows[r][c]);
        out += "}";
    }
    out += table.rows.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

}  // namespace

std::string dataJson(const DataTable& table) {
    std::string out = "{\n";
    out += formatText("  \"version\": %d,\n", kViewJsonVersion);
    out += "  \"view\": \"" + table.view + "\",\n";
    // A table with now ends here, so a field meant for both forms has to be added above this test.
    if (table.now) {
        out += "  \"now\": \"" + minuteText(*table.now, 'T') + "\",\n";
        return out + rowsJson(table);
    }
    out += "  \"first\": " + jsonMinute(table.period, false) + ",\n";
    out += "  \"last\": " + jsonMinute(table.period, true) + ",\n";
    out += formatText("  \"calls\": %zu,\n", table.calls);
    out += std::string("  \"source\": \"") + (table.fromHistory ? "history" : "ring") + "\",\n";
    out += formatText("  \"unplaced\": {\"callers\": %lld, \"mail\": %lld},\n",
                      static_cast<long long>(table.unplacedCallers),
                      static_cast<long long>(table.unplacedMail));
    return out + rowsJson(table);
}

std::string dataCsv(const DataTable& table, bool raw) {
    std::string out;
    // The names are joined without csvField, so a column name must not hold a comma, quote or line
    // break.
    for (std::size_t c = 0; c < table.columns.size(); ++c)
        out += (c == 0 ? "" : ",") + table.columns[c];
    out += "\r\n";
    for (const std::vector<DataCell>& row : table.rows) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            // The comma is written before the kind is looked at, so a None cell keeps its place as
            // an empty field: 5, None, 7 becomes 5,,7.
            if (c > 0) out += ',';
            const DataCell& cell = row[c];
            if (cell.kind == DataCell::Kind::Number) out += std::to_string(cell.number);
            if (cell.kind == DataCell::Kind::Text) out += csvField(cell.text, raw);
        }
        out += "\r\n";
    }
    return out;
}
