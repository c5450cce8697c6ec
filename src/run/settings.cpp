/*
 * Takes the caller log's name and the credit divisor from the board configuration in one forward
 * pass, and formats the start-up time. The two lines are found by counting reads, so their order
 * in the file matters.
 */
#include "run/settings.h"

#include <cstdio>
#include <cstring>

#include "platform/text_file.h"
#include "record/decimal.h"

namespace {

constexpr int kCallerLogLine = 30;
constexpr int kCreditLine = 221;

// Drops the line's last character, its line break where it has one.
void dropLastCharacter(char* line) {
    std::size_t length = std::strlen(line);
    if (length > 0) line[length - 1] = '\0';
}

}  // namespace

bool readBoardConfig(Settings& settings, std::int16_t node) {
    TextFile file;
    if (!openTextFile(file, settings.boardConfigPath.c_str())) return false;

    // A read past the end keeps the last line read, as the board's runtime does.
    char line[256] = {};
    int read = 0;
    // Counts reads, not lines: a line too long for the buffer takes several and shifts the ones
    // after it.
    while (read < kCallerLogLine) {
        readTextLine(file, line, sizeof line);
        ++read;
    }
    dropLastCharacter(line);
    settings.callerLogName = std::string(line) + std::to_string(node);

    // Goes on from read 30, so 191 more reads reach the credit line.
    while (read < kCreditLine) {
        readTextLine(file, line, sizeof line);
        ++read;
    }
    dropLastCharacter(line);
    // The division drops the remainder: 25 gives 2, while 9 gives 0 and becomes 1, keeping zero
    // out of later divisions.
    std::int32_t divisor = decimalValue(line) / 10;
    settings.creditDivisor = divisor == 0 ? 1 : divisor;

    closeTextFile(file);
    return true;
}

std::string formatStartTime(const std::tm& local) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[64];
    std::snprintf(text, sizeof text, "%s %s %2d %02d:%02d:%02d %d", kDays[local.tm_wday % 7],
                  kMonths[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min,
                  local.tm_sec, local.tm_year + 1900);
    return text;
}
