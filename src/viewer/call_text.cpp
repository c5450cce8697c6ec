/*
 * Turns stored numbers into the short texts the views show. Printf-style formatting goes through
 * formatText, which the date, time, ending and byte texts build on; fitField works on finished
 * text instead. Nothing here checks whether a date or time is real, so impossible stored numbers
 * still come out as text.
 */
#include "viewer/call_text.h"

#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <vector>

std::string formatText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring pass uses up args, so the writing pass needs its own copy.
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    if (length > 0) {
        // vsnprintf also writes a closing null, which length does not count. An empty result or a
        // format error skips this and returns empty text.
        std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, again);
        text.assign(buffer.data(), static_cast<std::size_t>(length));
    }
    va_end(again);
    return text;
}

std::string callDateText(std::int32_t dateNumber) {
    return formatText("%02d-%02d-%02d", dateNumber % 100, dateNumber / 100 % 100,
                      dateNumber / 10000);
}

std::string callTimeText(std::int32_t minutes) {
    return formatText("%02d:%02d", minutes / 60, minutes % 60);
}

std::string disconnectText(std::uint8_t disconnect) {
    switch (disconnect) {
    case 1: return "Normal";
    case 2: return "Abnormal";
    case 3: return "PPP";
    case 4: return "SLIP";
    default: return formatText("code %u", static_cast<unsigned>(disconnect));
    }
}

std::string fitField(const std::string& text, std::size_t width) {
    std::string field = text.substr(0, width);
    field.resize(width, ' ');
    return field;
}

std::string humanBytes(std::int64_t bytes) {
    static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
    // Negating as unsigned keeps the lowest int64_t defined, as its positive form does not fit the
    // signed type.
    std::uint64_t magnitude =
        bytes < 0 ? 0 - static_cast<std::uint64_t>(bytes) : static_cast<std::uint64_t>(bytes);
    if (magnitude < 1024) return formatText("%lld B", static_cast<long long>(bytes));
    double value = static_cast<double>(magnitude) / 1024;
    std::size_t unit = 0;
    // Step up while the value would show as 1024.0 or more.
    while (unit + 1 < std::size(kUnits) && value >= 1023.95) {
        value /= 1024;
        ++unit;
    }
    return formatText("%s%.1f %s", bytes < 0 ? "-" : "", value, kUnits[unit]);
}
