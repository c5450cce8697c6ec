/*
 * Checks separators and digits by position, then turns the date and time into a CallMinute, so
 * that an option can be compared with calls as one integer.
 */
#include "viewer/date_option.h"

std::optional<CallMinute> parseIsoMinute(const std::string& text, bool endOfDay) {
    CivilDate date;
    if (text.size() < 10 || text[4] != '-' || text[7] != '-' ||
        !readDigits(text, 0, 4, date.year) || !readDigits(text, 5, 2, date.month) ||
        !readDigits(text, 8, 2, date.day) || !isRealDate(date))
        return std::nullopt;
    std::int64_t day = dayNumber(date);
    // 1439 is 23:59, the last minute of the day.
    if (text.size() == 10) return day * 1440 + (endOfDay ? 1439 : 0);
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    // The length is tested before text[13] is read; readDigits itself refuses a text too short for
    // its digits.
    bool timeRead = (text[10] == ' ' || text[10] == 'T') && readDigits(text, 11, 2, hours) &&
                    text.size() >= 16 && text[13] == ':' && readDigits(text, 14, 2, minutes);
    if (!timeRead || hours > 23 || minutes > 59) return std::nullopt;
    if (text.size() != 16 &&
        (text.size() != 19 || text[16] != ':' || !readDigits(text, 17, 2, seconds) || seconds > 59))
        return std::nullopt;
    return day * 1440 + hours * 60 + minutes;
}
