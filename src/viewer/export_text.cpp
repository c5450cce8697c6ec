#include "viewer/export_text.h"

#include <charconv>

#include "viewer/cp437.h"
#include "viewer/date_text.h"

namespace {

void appendTwoDigits(std::string& out, int value) {
    out += static_cast<char>('0' + value / 10);
    out += static_cast<char>('0' + value % 10);
}

// The characters of a text that a CSV field must be quoted for.
bool needsQuotes(std::string_view field) {
    return field.find_first_of(",\"\r\n") != std::string_view::npos;
}

}  // namespace

void appendNumber(std::string& out, std::int64_t value) {
    char digits[24];
    std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, end.ptr);
}

void appendJsonText(std::string& out, std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    out += '"';
    for (char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            appendCp437(out, byte);
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    out += '"';
}

void appendCsvText(std::string& out, std::string_view text, bool raw) {
    const std::size_t start = out.size();
    for (char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte >= 0x80)
            appendCp437(out, byte);
        else if (!raw && (byte < 0x20 || byte == 0x7F))
            out += '?';
        else
            out += c;
    }
    std::string_view field(out.data() + start, out.size() - start);
    // A spreadsheet would read such a cell as a formula: the leading
    // apostrophe makes it plain text.
    const bool formula =
        !field.empty() && std::string_view("=+-@\t\r").find(field[0]) != std::string_view::npos;
    if (!formula && !needsQuotes(field)) return;
    std::string cell = formula ? "'" : "";
    cell.append(field);
    out.resize(start);
    if (!needsQuotes(cell)) {
        out += cell;
        return;
    }
    out += '"';
    for (char c : cell) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

void appendIsoMinute(std::string& out, CallMinute minute) {
    const std::int64_t day = minute >= 0 ? minute / 1440 : -((-minute + 1439) / 1440);
    const int inDay = static_cast<int>(minute - day * 1440);
    const CivilDate date = dateOfDay(day);
    if (date.year < 0 || date.year > 9999) {
        out += minuteText(minute, 'T');
        return;
    }
    appendTwoDigits(out, date.year / 100);
    appendTwoDigits(out, date.year % 100);
    out += '-';
    appendTwoDigits(out, date.month);
    out += '-';
    appendTwoDigits(out, date.day);
    out += 'T';
    appendTwoDigits(out, inDay / 60);
    out += ':';
    appendTwoDigits(out, inDay % 60);
}
