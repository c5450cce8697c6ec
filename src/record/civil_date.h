// Calendar dates, from the two forms the statistics file holds:
//  - a day block's or record holder's date text, "%02d-%02d-%02d" of the day,
//    the month and the year less 1900 ("26-12-126" is 2026-12-26);
//  - a call's date number, built from the caller log's "MM-DD-YY" as
//    YY * 10000 + DD * 100 + MM (262512 is 2026-12-25).  The log gives two
//    digits of the year: 69 to 99 are 1969 to 1999, 00 to 68 are 2000 to
//    2068, as POSIX strptime reads %y.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "record/call_record.h"

struct CivilDate {
    int year = 0;
    int month = 0;  // 1 to 12
    int day = 0;    // 1 to 31
};

bool operator==(const CivilDate& a, const CivilDate& b);

// Days since 1970-01-01 (negative before), and back.
std::int64_t dayNumber(const CivilDate& date);
CivilDate dateOfDay(std::int64_t day);

// True when the day exists in the (proleptic Gregorian) calendar.
bool isRealDate(const CivilDate& date);

// The date of a day block's or holder's text; none for the empty text or
// one that is not a real date.
std::optional<CivilDate> statsTextDate(const std::string& text);

// The date of a call's date number; none when it is not a real date.
std::optional<CivilDate> callNumberDate(std::int32_t dateNumber);

// A point in local time to the minute: day number * 1440 + minutes.
using CallMinute = std::int64_t;

// The day of the date number asked for last.  Calls come in the order they
// were stored, most of them on the day of the one before, so a million
// calls of a history cost one calendar reckoning a day.  One for each
// thread that counts a part of the history.
struct CallDayMemo {
    std::int32_t number = -1;  // no date number is negative: none yet
    std::optional<std::int64_t> day;
};
inline CallDayMemo& callDayMemo() {
    thread_local CallDayMemo memo;
    return memo;
}
// The day of a date number reckoned from the calendar, and kept.
std::optional<std::int64_t> reckonCallDay(std::int32_t dateNumber);

// The minute of a date number and a time of day (0 to 1439 minutes); none
// when either is not real.
inline std::optional<CallMinute> callMinute(std::int32_t dateNumber, std::int32_t minutes) {
    const CallDayMemo& memo = callDayMemo();
    std::optional<std::int64_t> day =
        dateNumber == memo.number ? memo.day : reckonCallDay(dateNumber);
    if (!day || minutes < 0 || minutes >= 24 * 60) return std::nullopt;
    return *day * 1440 + minutes;
}

// The start or end of a call; none when its date or its time is not real.
inline std::optional<CallMinute> callStart(const CallRecord& record) {
    return callMinute(record.startDate, record.startTime);
}
inline std::optional<CallMinute> callEnd(const CallRecord& record) {
    return callMinute(record.endDate, record.endTime);
}

// How long a call lasted, in minutes from its start to its end; none when
// either is not real or the end lies before the start (a clock set back).
std::optional<std::int64_t> callLength(const CallRecord& record);

// Reads count digits at text[at] as a number; false when any is not a digit.
bool readDigits(const std::string& text, std::size_t at, std::size_t count, int& value);
