/*
 * Tells the kinds of caller-log record apart and takes numbers and texts out of one record by
 * fixed column, keeping no state between calls.
 */
#include "callerlog/log_line.h"

#include <array>
#include <cstring>

#include "record/call_record.h"
#include "record/decimal.h"
#include "record/run_state.h"

namespace {

constexpr std::array<char, kLogLineColumns> kSeparator = [] {
    std::array<char, kLogLineColumns> stars{};
    for (char& c : stars) c = '*';
    return stars;
}();

}  // namespace

bool isSeparatorLine(const char* record) {
    return std::memcmp(record, kSeparator.data(), kLogLineColumns) == 0;
}

bool isBlankStartLine(const char* record) { return record[0] == ' '; }

bool isDatedLine(const char* record) {
    return record[0] != ' ' && record[2] == '-' && record[5] == '-';
}

namespace {

// One two-column group; the conversion never looks past its two characters.
std::int32_t group(const char* text) { return decimalValue(text, 2); }

}  // namespace

// "17-05-93" gives 93 * 10000 + 5 * 100 + 17 = 930517.
std::int32_t dateNumber(const char* line) {
    return group(line + 6) * 10000 + group(line + 3) * 100 + group(line);
}

std::int32_t timeNumber(const char* line) {
    // With "(13:05" from column 10 the time starts one column later and gives 13 * 60 + 5 = 785.
    const char* time = line[9] == '(' ? line + 10 : line + 9;
    return group(time) * 60 + group(time + 3);
}

int findInLine(const char* line, int from, char c) {
    // A negative from skips the loop and gives -1, so nothing before the line is read.
    for (int i = from; i >= 0 && i < static_cast<int>(kLogLineColumns); ++i)
        if (line[i] == c) return i;
    return -1;
}

bool keyAtColumn(const char* line, int column, const char* key) {
    // The first character alone rules out most keys (an import asks millions).
    if (key[0] != '\0' && line[column - 1] != key[0]) return false;
    std::size_t length = std::strlen(key);
    return std::strncmp(line + column - 1, key, length) == 0;
}

// The copy goes by count and does not stop at a zero byte, so text must have the kept bytes
// readable. A length of 40 keeps 25, and the cleared 26th byte ends the text.
void fitText(char* field, const char* text, int length) {
    std::size_t kept = length > 0 ? static_cast<std::size_t>(length) : 0;
    if (kept > kTextFieldSize - 1) kept = kTextFieldSize - 1;
    std::memset(field, 0, kTextFieldSize);
    std::memcpy(field, text, kept);
}
