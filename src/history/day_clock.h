// The host's clock over the minutes of one local day, reckoned once for the
// day: a walk over calls in date order (tallyback-stats --rebuild) asks the
// time zone once a day instead of once a call (each std::mktime looks at the
// zone's file again when TZ is unset).
#pragma once

#include <cstdint>
#include <ctime>

struct DayClock {
    std::int64_t day = INT64_MIN;  // the day reckoned (days since 1970-01-01), none yet
    bool even = false;             // one offset from UTC all day: no clock change in it
    std::time_t midnight = 0;      // the day's 00:00 local, when even
    std::tm start{};               // the local calendar at midnight, when even
};

// The time of minute (minutes since 1970-01-01 00:00, local) as std::mktime
// with tm_isdst -1 gives it, and *date its local calendar as toLocalTime
// gives it; false when the host cannot place it.  A day with a clock change
// is asked minute by minute, as before.
bool localMinute(DayClock& clock, std::int64_t minute, std::time_t* t, std::tm* date);
