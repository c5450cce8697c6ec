/*
 * Makes one forward pass over the configuration, with a single line buffer and a running read
 * count, to pick out two settings.
 */
#include "callerlog/board_config.h"

#include <cstring>

#include "platform/text_file.h"
#include "record/decimal.h"

namespace {

constexpr int kCallerLogLine = 30;
constexpr int kCreditLine = 221;

// Drops the line's last character, its line break where it has one.
void dropLastCharacter(char* line) {
    std::size_t length = std::strlen(line);
    // On an empty line, length - 1 would wrap around and write outside the buffer.
    if (length > 0) line[length - 1] = '\0';
}

}  // namespace

bool readBoardConfigFile(const char* path, BoardConfig& config) {
    TextFile file;
    if (!openTextFile(file, path)) return false;

    char line[256] = {};
    int read = 0;
    while (read < kCallerLogLine) {
        readTextLine(file, line, sizeof line);
        ++read;
    }
    dropLastCharacter(line);
    // Copied now, since the reads below reuse the buffer.
    config.callerLogBase = line;

    while (read < kCreditLine) {
        readTextLine(file, line, sizeof line);
        ++read;
    }
    dropLastCharacter(line);
    // 250 gives 25; anything from -9 to 9 truncates to 0 and becomes 1, so the divisor is never 0.
    std::int32_t divisor = decimalValue(line) / 10;
    config.creditDivisor = divisor == 0 ? 1 : divisor;

    closeTextFile(file);
    return true;
}

std::string callerLogOfNode(const BoardConfig& config, std::int16_t node) {
    return config.callerLogBase + std::to_string(node);
}
