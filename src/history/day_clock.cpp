#include "history/day_clock.h"

#include "platform/host.h"
#include "record/civil_date.h"

namespace {

// The fields as the run's clock gives them, left to mktime to even out (a
// minute before 1970 has negative hours and minutes).
bool makeLocal(std::int64_t day, int hour, int minute, std::time_t* t) {
    const CivilDate date = dateOfDay(day);
    std::tm local{};
    local.tm_year = date.year - 1900;
    local.tm_mon = date.month - 1;
    local.tm_mday = date.day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_isdst = -1;
    *t = std::mktime(&local);
    return *t != static_cast<std::time_t>(-1);
}

// Even when 00:00 and 23:59 both exist, lie 1439 minutes apart and show the
// same calendar day and the same daylight-saving flag: then every minute
// between is midnight plus its minutes, as mktime would give it.
void reckonDay(DayClock& clock, std::int64_t day) {
    clock.day = day;
    clock.even = false;
    std::time_t first = 0, last = 0;
    std::tm end{};
    if (!makeLocal(day, 0, 0, &first) || !makeLocal(day, 23, 59, &last)) return;
    if (last - first != 1439 * 60) return;
    if (!toLocalTime(first, &clock.start) || !toLocalTime(last, &end)) return;
    const CivilDate date = dateOfDay(day);
    if (clock.start.tm_year != date.year - 1900 || clock.start.tm_mon != date.month - 1 ||
        clock.start.tm_mday != date.day || clock.start.tm_hour != 0 || clock.start.tm_min != 0 ||
        clock.start.tm_sec != 0)
        return;
    if (end.tm_mday != date.day || end.tm_hour != 23 || end.tm_min != 59 ||
        end.tm_isdst != clock.start.tm_isdst)
        return;
    clock.midnight = first;
    clock.even = true;
}

}  // namespace

bool localMinute(DayClock& clock, std::int64_t minute, std::time_t* t, std::tm* date) {
    const std::int64_t day = minute / 1440;
    const int minuteOfDay = static_cast<int>(minute % 1440);
    if (minute >= 0 && day != clock.day) reckonDay(clock, day);
    if (minute < 0 || !clock.even)
        return makeLocal(day, minuteOfDay / 60, static_cast<int>(minute % 60), t) &&
               toLocalTime(*t, date);
    *t = clock.midnight + static_cast<std::time_t>(minuteOfDay) * 60;
    *date = clock.start;
    date->tm_hour = minuteOfDay / 60;
    date->tm_min = minuteOfDay % 60;
    return true;
}
