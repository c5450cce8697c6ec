// What the caller-log parsers share: the kinds of record, the date and time
// at the head of a dated line, bounded searches within columns 1-62, and the
// fitting of a text into a 26-byte field.
//
// Columns are counted from 1: column n is line[n - 1].  A line handed to a
// parser holds columns 1-62 and a zero byte in line[62].
#pragma once

#include <cstddef>
#include <cstdint>

// A caller-log record: 62 columns of text and a two-byte line end.
constexpr std::size_t kLogRecordSize = 64;
constexpr std::size_t kLogLineColumns = 62;

// The caller-log line being parsed: the record as read, with a zero byte
// stored after column 62 before a parser sees it.  The parsers read and may
// alter it in place.
using LogLine = char[kLogRecordSize + 1];

// Columns 1-62 are the separator line's 62 '*'.
bool isSeparatorLine(const char* record);

// Column 1 is a blank: passed over before the login line.
bool isBlankStartLine(const char* record);

// Column 1 is not a blank, columns 3 and 6 are '-': a login or logoff line.
bool isDatedLine(const char* record);

// Date number of a dated line: columns 7-8 x 10000 + columns 4-5 x 100 +
// columns 1-2, each two-column group converted on its own.
std::int32_t dateNumber(const char* line);

// Time number of a dated line, minutes since midnight: the five-column time
// text starts in column 11 when column 10 is '(', else in column 10; its
// characters 1-2 are the hours, 4-5 the minutes.
std::int32_t timeNumber(const char* line);

// Index of the first c at or after index from, or -1.  The search goes by
// column up to column 62: a zero byte inside the line is a byte like any
// other, and nothing past column 62 is looked at.
int findInLine(const char* line, int from, char c);

// True when key stands at column, compared over the key's own length.  A zero
// byte inside that span (a line that ends within the key) does not match.
bool keyAtColumn(const char* line, int column, const char* key);

// Stores length bytes of text in a 26-byte field: the first 25 at most, the
// rest of the field zero bytes, so no earlier longer text shows through in
// the stored record.  A negative length gives an empty text.
void fitText(char* field, const char* text, int length);
