// The host's clock and calendar, for the parts of the system that show
// dates to people.  Tests move the clock with faketime, so the time is taken
// from the C library each call.
#pragma once

#include <cstdint>
#include <ctime>

// Seconds since 1970-01-01 00:00 UTC.
std::int64_t currentTime();

// The local calendar date and time of seconds.  False when the C library
// cannot convert it (out of its range).
bool localCalendar(std::int64_t seconds, std::tm& out);
