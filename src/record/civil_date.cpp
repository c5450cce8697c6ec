/*
 * Turns stored date numbers and date texts into calendar dates, converts dates to running day
 * numbers and back, and measures how long a call lasted. Both readers pass their result through
 * isRealDate, so an impossible date gives nullopt. Day numbers count from 1 January 1970 as day 0.
 */
#include "record/civil_date.h"

#include <cstdio>

// Accepts digits only, no sign or blank. When a later character fails, value already holds the
// digits before it, so use it only after true.
bool readDigits(const std::string& text, std::size_t at, std::size_t count, int& value) {
    if (at + count > text.size()) return false;
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (text[at + i] < '0' || text[at + i] > '9') return false;
        value = value * 10 + (text[at + i] - '0');
    }
    return true;
}

std::optional<std::int64_t> reckonCallDay(std::int32_t dateNumber) {
    std::optional<CivilDate> date = callNumberDate(dateNumber);
    // The memo keeps the number beside its answer, and a number without a real date is remembered
    // too, as nullopt.
    CallDayMemo& memo = callDayMemo();
    memo.number = dateNumber;
    memo.day = date ? std::optional<std::int64_t>(dayNumber(*date)) : std::nullopt;
    return memo.day;
}

bool operator==(const CivilDate& a, const CivilDate& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day;
}

// Days from and to the civil calendar: the well-known era arithmetic
// (400-year cycles of 146097 days), exact for every year an int holds.
std::int64_t dayNumber(const CivilDate& date) {
    // Years are reckoned from March, which puts the leap day last; January and February belong to
    // the year before.
    std::int64_t y = date.year - (date.month <= 2 ? 1 : 0);
    // Division cuts towards zero, so negative years are shifted first to round down: year -1 gives
    // era -1, not 0.
    std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    std::int64_t yearOfEra = y - era * 400;
    std::int64_t m = date.month;
    // Months from March follow a pattern of 153 days in five months: March starts at day 0, April
    // at (153 + 2) / 5 = 31.
    std::int64_t dayOfYear = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + date.day - 1;
    std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

CivilDate dateOfDay(std::int64_t day) {
    day += 719468;
    std::int64_t era = (day >= 0 ? day : day - 146096) / 146097;
    std::int64_t dayOfEra = day - era * 146097;
    // Takes out the leap days before dividing by 365, so the last day of an era, 146096, gives
    // year 399 and not 400.
    std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    std::int64_t mp = (5 * dayOfYear + 2) / 153;
    CivilDate out;
    out.day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    out.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    out.year = static_cast<int>(yearOfEra + era * 400 + (out.month <= 2 ? 1 : 0));
    return out;
}

bool isRealDate(const CivilDate& date) {
    if (date.month < 1 || date.month > 12 || date.day < 1) return false;
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (date.year % 4 == 0 && date.year % 100 != 0) || date.year % 400 == 0;
    int last = kDays[date.month - 1] + (date.month == 2 && leap ? 1 : 0);
    return date.day <= last;
}

std::optional<CivilDate> statsTextDate(const std::string& text) {
    CivilDate date;
    int yearLess1900 = 0;
    // The size is tested first, so the dashes can be looked at. The year has two to five digits:
    // 01-03-100 is 1 March 2000.
    if (text.size() < 8 || text.size() > 11 || text[2] != '-' || text[5] != '-' ||
        !readDigits(text, 0, 2, date.day) || !readDigits(text, 3, 2, date.month) ||
        !readDigits(text, 6, text.size() - 6, yearLess1900))
        return std::nullopt;
    date.year = 1900 + yearLess1900;
    if (!isRealDate(date)) return std::nullopt;
    return date;
}

std::optional<CivilDate> callNumberDate(std::int32_t dateNumber) {
    if (dateNumber < 0 || dateNumber > 999999) return std::nullopt;
    int yy = dateNumber / 10000;
    CivilDate date;
    // Two-digit years turn at 69: 69 is 1969 and 68 is 2068.
    date.year = yy >= 69 ? 1900 + yy : 2000 + yy;
    date.day = dateNumber / 100 % 100;
    date.month = dateNumber % 100;
    if (!isRealDate(date)) return std::nullopt;
    return date;
}

std::optional<std::int64_t> callLength(const CallRecord& record) {
    std::optional<CallMinute> start = callStart(record);
    std::optional<CallMinute> end = callEnd(record);
    // Equal start and end give a length of 0; an end before the start gives nullopt.
    if (!start || !end || *end < *start) return std::nullopt;
    return *end - *start;
}
