#include "viewer/export_text.h"

#include <charconv>

#include "viewer/cp437.h"
#include "viewer/date_text.h"

namespace {

char* putTwoDigits(char* at, int value) {
    at[0] = static_cast<char>('0' + value / 10);
    at[1] = static_cast<char>('0' + value % 10);
    return at + 2;
}

// The date of the day asked for last: the calls of a history come in the
// order they were stored, most of them on the day of the one before.
struct DayMemo {
    std::int64_t day = 0;
    CivilDate date = dateOfDay(0);
};

}  // namespace

char* putLongNumber(char* at, std::int64_t value) {
    return std::to_chars(at, at + kNumberRoom, value).ptr;
}

char* putJsonText(char* at, std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    *at++ = '"';
    for (char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            at = putCp437(at, byte);
        } else if (c == '"' || c == '\\') {
            *at++ = '\\';
            *at++ = c;
        } else if (byte < 0x20 || byte == 0x7F) {
            at = putBytes(at, "\\u00");
            *at++ = kHex[byte >> 4];
            *at++ = kHex[byte & 0x0F];
        } else {
            *at++ = c;
        }
    }
    *at++ = '"';
    return at;
}

char* putCsvText(char* at, std::string_view text, bool raw) {
    char* const start = at;
    bool quoted = false;  // a comma, quote or line break: the field is quoted
    for (char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            at = putCp437(at, byte);
            continue;
        }
        if (!raw && (byte < 0x20 || byte == 0x7F)) {
            *at++ = '?';
            continue;
        }
        quoted = quoted || c == ',' || c == '"' || c == '\r' || c == '\n';
        *at++ = c;
    }
    // A spreadsheet would read such a cell as a formula: the leading
    // apostrophe makes it plain text.
    const bool formula =
        at > start && std::string_view("=+-@\t\r").find(*start) != std::string_view::npos;
    if (!formula && !quoted) return at;
    const std::string cell(start, at);
    at = start;
    if (quoted) *at++ = '"';
    if (formula) *at++ = '\'';
    for (char c : cell) {
        if (quoted && c == '"') *at++ = '"';
        *at++ = c;
    }
    if (quoted) *at++ = '"';
    return at;
}

char* putIsoMinute(char* at, CallMinute minute) {
    thread_local DayMemo memo;
    const std::int64_t day = minute >= 0 ? minute / 1440 : -((-minute + 1439) / 1440);
    const int inDay = static_cast<int>(minute - day * 1440);
    if (day != memo.day) memo = DayMemo{day, dateOfDay(day)};
    const CivilDate& date = memo.date;
    if (date.year < 0 || date.year > 9999) return putBytes(at, minuteText(minute, 'T'));
    at = putTwoDigits(at, date.year / 100);
    at = putTwoDigits(at, date.year % 100);
    *at++ = '-';
    at = putTwoDigits(at, date.month);
    *at++ = '-';
    at = putTwoDigits(at, date.day);
    *at++ = 'T';
    at = putTwoDigits(at, inDay / 60);
    *at++ = ':';
    return putTwoDigits(at, inDay % 60);
}
