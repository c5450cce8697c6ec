// The pieces of text the exports are made of, written at a cursor into a
// buffer with room enough, with no string of their own: a number
// (std::to_chars), a text of the file (CP437) as a JSON string or a CSV
// field, a minute in ISO 8601.  Each returns the end of what it wrote.  The
// rules of each form are those of view_export.h.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "record/civil_date.h"

// The most a text of n bytes takes as a JSON string (\u00XX for each, and
// the quotes) or as a CSV field (three bytes of UTF-8 each, each quote
// doubled, the apostrophe and the quotes).
constexpr std::size_t jsonTextRoom(std::size_t n) { return 6 * n + 2; }
constexpr std::size_t csvTextRoom(std::size_t n) { return 6 * n + 4; }
// A number, and a minute.
constexpr std::size_t kNumberRoom = 20;
constexpr std::size_t kMinuteRoom = 32;

inline char* putBytes(char* at, std::string_view bytes) {
    std::memcpy(at, bytes.data(), bytes.size());
    return at + bytes.size();
}

// value in decimal.  Most fields of a call are a digit or two (counts,
// flags, codes): those are written here, the others by std::to_chars.
char* putLongNumber(char* at, std::int64_t value);
inline char* putNumber(char* at, std::int64_t value) {
    if (value >= 0 && value < 10) {
        *at = static_cast<char>('0' + value);
        return at + 1;
    }
    if (value >= 10 && value < 100) {
        at[0] = static_cast<char>('0' + value / 10);
        at[1] = static_cast<char>('0' + value % 10);
        return at + 2;
    }
    return putLongNumber(at, value);
}

// text from the file (CP437) as a JSON string, quotes included.
char* putJsonText(char* at, std::string_view text);

// text from the file (CP437) as one CSV field; raw keeps control bytes.
char* putCsvText(char* at, std::string_view text, bool raw);

// "2026-12-25T23:48", as minuteText(minute, 'T') writes it.
char* putIsoMinute(char* at, CallMinute minute);
