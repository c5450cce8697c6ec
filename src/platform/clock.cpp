/*
 * Wraps the C library's clock and its conversion to local calendar time.
 */
#include "platform/clock.h"

std::int64_t currentTime() { return static_cast<std::int64_t>(std::time(nullptr)); }

bool localCalendar(std::int64_t seconds, std::tm& out) {
    std::time_t t = static_cast<std::time_t>(seconds);
    out = std::tm{};
#if defined(_WIN32)
    // Takes the result first, unlike localtime_r, and returns zero on success.
    return localtime_s(&out, &t) == 0;
#else
    return localtime_r(&t, &out) != nullptr;
#endif
}
