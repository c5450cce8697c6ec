/*
 * Turns stored dates, call minutes and system times into the text the views show. Call times are
 * worked out as a minute count first and split into day and time only for display. The stored
 * numbers are used where no such minute exists, so a damaged date still shows something.
 */
#include "viewer/date_text.h"

#include "platform/host.h"
#include "viewer/call_text.h"

namespace {

// A call's start or end as shown: the minute, or the stored numbers.
std::string shownCallTime(std::optional<CallMinute> at, std::int32_t dateNumber,
                          std::int32_t minutes) {
    if (at) return minuteText(*at);
    return callDateText(dateNumber) + " " + callTimeText(minutes);
}

}  // namespace

std::optional<CivilDate> storedDate(const char date[kStatsDateSize]) {
    return statsTextDate(statsDateText(date));
}

std::string isoDate(const CivilDate& date) {
    return formatText("%04d-%02d-%02d", date.year, date.month, date.day);
}

std::string minuteText(CallMinute minute, char separator) {
    // Division rounds toward zero, so negative minutes are rounded down by hand to keep inDay
    // within 0 to 1439. Minute -1 gives day -1 and inDay 1439, shown as 23:59.
    std::int64_t day = minute >= 0 ? minute / 1440 : -((-minute + 1439) / 1440);
    int inDay = static_cast<int>(minute - day * 1440);
    return isoDate(dateOfDay(day)) + separator + formatText("%02d:%02d", inDay / 60, inDay % 60);
}

std::string callStartText(const CallRecord& record) {
    return shownCallTime(callStart(record), record.startDate, record.startTime);
}

std::string callEndText(const CallRecord& record) {
    return shownCallTime(callEnd(record), record.endDate, record.endTime);
}

std::string dayAgeText(const CivilDate& date, const CivilDate& today) {
    std::int64_t days = dayNumber(today) - dayNumber(date);
    if (days == 0) return "today";
    if (days == 1) return "yesterday";
    if (days > 1) return formatText("%lld days ago", static_cast<long long>(days));
    if (days == -1) return "1 day ahead";
    return formatText("%lld days ahead", static_cast<long long>(-days));
}

std::string currentDayNote(const CivilDate& date, const CivilDate& today) {
    if (date == today) return "";
    // The sentence relies on dayAgeText ending in "ahead" for a later date: "2 days ahead" runs on
    // into "of today".
    if (dayNumber(date) > dayNumber(today))
        return "dated " + isoDate(date) + ", " + dayAgeText(date, today) + " of today (" +
               isoDate(today) + ").";
    return "no session yet today (" + isoDate(today) + "); last on " + isoDate(date) + ", " +
           dayAgeText(date, today) + ".";
}

CivilDate localDate(std::time_t at) {
    std::tm now{};
    // A time that cannot be converted yields this fixed date, so callers get a valid date but no
    // sign of the failure.
    if (!toLocalTime(at, &now)) return CivilDate{1970, 1, 1};
    return CivilDate{now.tm_year + 1900, now.tm_mon + 1, now.tm_mday};
}

CallMinute localCallMinute(std::time_t at) {
    std::tm t{};
    if (!toLocalTime(at, &t)) return 0;
    // tm counts years from 1900 and months from 0, hence the two corrections.
    return dayNumber(CivilDate{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday}) * 1440 + t.tm_hour * 60 +
           t.tm_min;
}
