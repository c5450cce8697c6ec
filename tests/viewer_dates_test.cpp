// The viewer's dates and byte units, in-process: the ISO forms of the two
// date forms the statistics file holds, the --since and --until forms, and
// byte counts for people.
#include <gtest/gtest.h>

#include <climits>

#include "record/civil_date.h"
#include "viewer/call_text.h"
#include "viewer/date_option.h"
#include "viewer/date_text.h"

namespace {

// An empty optional becomes "none", which no ISO date can equal, so one string comparison checks
// both accepted and refused numbers.
std::string shown(const std::optional<CivilDate>& date) { return date ? isoDate(*date) : "none"; }

}  // namespace

// The number splits by division: 990706 is year 99, day 07, month 06, giving 1999-06-07. Two-digit
// years turn at 69: 69 is 1969 but 68 is 2068, and 3112 has year 0, which is 2000. A year part of
// 100, a day of 0 or a negative number gives no date.
TEST(ViewerDates, CallDateNumbersAreMonthDayYearOfTheLog) {
    // The log's "12-25-26" is stored as 26 * 10000 + 25 * 100 + 12.
    const struct {
        std::int32_t number;
        const char* iso;
    } cases[] = {
        {262512, "2026-12-25"}, {990607, "1999-07-06"},
        {990706, "1999-06-07"}, {690101, "1969-01-01"},
        {680101, "2068-01-01"}, {1, "none"},
        {242902, "2024-02-29"}, {262902, "none"},
        {262913, "none"},       {0, "none"},
        {-262512, "none"},      {1002512, "none"},
        {3112, "2000-12-31"},
    };
    for (const auto& c : cases) EXPECT_EQ(shown(callNumberDate(c.number)), c.iso) << c.number;
}

// The year part has two or three digits: 99 is 1999, 100 is 2000, 126 is 2026. Day and month need
// both digits, and the day must exist in that year, so 29 February passes for 124 but not for 125.
TEST(ViewerDates, StoredDateTextsAreDayMonthAndYearLess1900) {
    const struct {
        const char* text;
        const char* iso;
    } cases[] = {
        {"26-12-126", "2026-12-26"},
        {"07-06-99", "1999-06-07"},
        {"01-01-100", "2000-01-01"},
        {"29-02-124", "2024-02-29"},
        {"29-02-125", "none"},
        {"31-04-99", "none"},
        {"", "none"},
        {"1-01-100", "none"},
        {"01-13-99", "none"},
        {"01/01/99", "none"},
        {"01-01-9", "none"},
    };
    for (const auto& c : cases) EXPECT_EQ(shown(statsTextDate(c.text)), c.iso) << c.text;
}

TEST(ViewerDates, CallStartAndEndAsIsoOrAsTheLogWroteThem) {
    CallRecord r;
    r.startDate = 262512;
    // Times are minutes after midnight, here 1428, so the valid range is 0 to 1439.
    r.startTime = 23 * 60 + 48;
    r.endDate = 262612;
    r.endTime = 5;
    EXPECT_EQ(callStartText(r), "2026-12-25 23:48");
    EXPECT_EQ(callEndText(r), "2026-12-26 00:05");
    EXPECT_EQ(minuteText(*callStart(r), 'T'), "2026-12-25T23:48");
    ASSERT_TRUE(callEnd(r));
    // Both values count minutes on one scale across days: the end is 1440 + 5 = 1445 from the
    // first midnight, and 1445 - 1428 = 17.
    EXPECT_EQ(*callEnd(r) - *callStart(r), 17);
    // Not a real date or time: the stored numbers as the log wrote them.
    r.startDate = 261325;
    // 261325 splits into year 26, day 13, month 25, and the fallback prints month, day, year
    // without checking them.
    EXPECT_EQ(callStartText(r), "25-13-26 23:48");
    EXPECT_FALSE(callStart(r));
    r.endTime = 1440;
    // The date 262612 is still valid, but one bad part puts the whole text into the log's form.
    EXPECT_EQ(callEndText(r), "12-26-26 24:00");
    EXPECT_FALSE(callEnd(r));
}

TEST(ViewerDates, SinceAndUntilForms) {
    const struct {
        const char* text;
        // Matters only for a text without a time, which becomes 23:59 instead of 00:00; a time
        // that is given stays, and its seconds are dropped.
        bool endOfDay;
        const char* minute;  // as minuteText, or "none"
    } cases[] = {
        {"2026-12-25", false, "2026-12-25 00:00"},
        {"2026-12-25", true, "2026-12-25 23:59"},
        {"2026-12-25 23:48", true, "2026-12-25 23:48"},
        {"2026-12-25T23:48", false, "2026-12-25 23:48"},
        {"2026-12-25 23:48:59", false, "2026-12-25 23:48"},
        {"1969-12-31 23:59", false, "1969-12-31 23:59"},
        {"2026-12-25 24:00", false, "none"},
        {"2026-12-25 23:60", false, "none"},
        {"2026-02-29", false, "none"},
        {"2026-12-25 23", false, "none"},
        {"2026-12-25 23:48:", false, "none"},
        {"2026-12-25x23:48", false, "none"},
        {"12-25-26", false, "none"},
        {"", false, "none"},
    };
    for (const auto& c : cases) {
        std::optional<CallMinute> m = parseIsoMinute(c.text, c.endOfDay);
        EXPECT_EQ(m ? minuteText(*m) : "none", c.minute) << c.text;
    }
}

TEST(ViewerDates, DayAges) {
    CivilDate today{2026, 12, 28};
    EXPECT_EQ(dayAgeText({2026, 12, 28}, today), "today");
    EXPECT_EQ(dayAgeText({2026, 12, 27}, today), "yesterday");
    EXPECT_EQ(dayAgeText({2026, 12, 26}, today), "2 days ago");
    // No 29 February lies between the two dates, hence 365.
    EXPECT_EQ(dayAgeText({2025, 12, 28}, today), "365 days ago");
    EXPECT_EQ(dayAgeText({2026, 12, 29}, today), "1 day ahead");
    EXPECT_EQ(dayAgeText({2027, 1, 2}, today), "5 days ahead");
    EXPECT_EQ(currentDayNote({2026, 12, 28}, today), "");
    EXPECT_EQ(currentDayNote({2026, 12, 26}, today),
              "no session yet today (2026-12-28); last on 2026-12-26, 2 days ago.");
    EXPECT_EQ(currentDayNote({2027, 1, 2}, today),
              "dated 2027-01-02, 5 days ahead of today (2026-12-28).");
    // The day arithmetic round-trips over centuries and leap days.
    for (std::int64_t day = -800000; day <= 800000; day += 997)
        EXPECT_EQ(dayNumber(dateOfDay(day)), day);
    // Fixes the zero point, since the round trip would also hold if both functions were off by the
    // same number of days.
    EXPECT_EQ(dayNumber({1970, 1, 1}), 0);
    EXPECT_EQ(isoDate(dateOfDay(dayNumber({2000, 2, 29}) + 1)), "2000-03-01");
}

TEST(ViewerText, ByteCountsInBinaryUnits) {
    const struct {
        // 64 bits wide, as 5 << 40 and the magnitude of INT32_MIN do not fit in 32.
        std::int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KiB"},
        {1536, "1.5 KiB"},
        {1048575, "1.0 MiB"},
        {1234567, "1.2 MiB"},
        {INT32_MAX, "2.0 GiB"},
        {-2048, "-2.0 KiB"},
        {INT32_MIN, "-2.0 GiB"},
        {std::int64_t{5} << 40, "5.0 TiB"},
    };
    // The unit follows the rounded figure: 1048575 would round to 1024.0 KiB, so it is shown as
    // 1.0 MiB.
    for (const auto& c : cases) EXPECT_EQ(humanBytes(c.bytes), c.text) << c.bytes;
}
