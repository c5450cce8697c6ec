// The statistics file's blocks at the byte level: offsets, byte order, the
// date text.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "stats/stats_format.h"

namespace {

// Checks the encoders and decoders of the statistics blocks against byte values written out by
// hand, then the functions that write and read the date text. The block tests fill a struct,
// encode it into a buffer of exactly the block's size, compare bytes and decode again, so a
// mistake made alike in both directions still shows. The date tests fill the field with 'Q' first,
// which reveals the bytes a call left alone. The tests share no state and can run in any order.
std::vector<unsigned char> bytes(std::initializer_list<int> values) {
    std::vector<unsigned char> out;
    for (int v : values) out.push_back(static_cast<unsigned char>(v));
    return out;
}

// std::tm counts years from 1900 and months from 0, so date(1999, 6, 7) stores 99, 5 and 7.
// Nothing is normalised or range-checked, which lets the tests pass absurd years.
std::tm date(int year, int month, int day) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    return tm;
}

TEST(StatsFormat, HeaderIsThreeLittleEndianInts) {
    StatsHeader header;
    header.current = 0x01020304;
    // Negative on purpose: in two's complement -2 becomes fe ff ff ff, so the sign has to survive
    // both directions.
    header.oldest = -2;
    header.lastSlot = 1000;
    unsigned char out[kStatsHeaderSize];
    encodeStatsHeader(header, out);
    EXPECT_EQ(std::vector<unsigned char>(out, out + kStatsHeaderSize),
              bytes({0x04, 0x03, 0x02, 0x01, 0xfe, 0xff, 0xff, 0xff, 0xe8, 0x03, 0x00, 0x00}));
    StatsHeader back = decodeStatsHeader(out);
    EXPECT_EQ(back.current, 0x01020304);
    EXPECT_EQ(back.oldest, -2);
    EXPECT_EQ(back.lastSlot, 1000);
}

TEST(StatsFormat, DayTotalsFieldOffsets) {
    DayTotals totals;
    totals.stamp = 0x11223344;
    // memcpy, because a string copy would stop at the inner terminator: 8 characters, the zero and
    // XYZ make the 12 bytes.
    std::memcpy(totals.date, "07-06-99\0XYZ", kStatsDateSize);
    totals.downloads = 1;
    totals.downloadBytes = 2;
    totals.uploads = 3;
    totals.uploadBytes = 4;
    totals.messages = 5;
    totals.calls = -1;
    unsigned char out[kDayTotalsSize];
    encodeDayTotals(totals, out);
    // 4 bytes of stamp, 12 of date and six 4-byte counts make 40, with calls last at offset 36.
    std::vector<unsigned char> expected =
        bytes({0x44, 0x33, 0x22, 0x11, '0', '7', '-', '0', '6',  '-',  '9',  '9', 0, 'X',
               'Y',  'Z',  1,    0,    0,   0,   2,   0,   0,    0,    3,    0,   0, 0,
               4,    0,    0,    0,    5,   0,   0,   0,   0xff, 0xff, 0xff, 0xff});
    EXPECT_EQ(std::vector<unsigned char>(out, out + kDayTotalsSize), expected);

    // The bytes after the terminator survive a round trip.
    DayTotals back = decodeDayTotals(out);
    unsigned char again[kDayTotalsSize];
    encodeDayTotals(back, again);
    EXPECT_EQ(0, std::memcmp(out, again, kDayTotalsSize));
    EXPECT_EQ(back.calls, -1);
    EXPECT_EQ(statsDateText(back.date), "07-06-99");
}

TEST(StatsFormat, RecordHoldersPutCallsFirst) {
    RecordHolders holders;
    holders.calls.value = 10;
    holders.downloads.value = 20;
    holders.downloadBytes.value = 30;
    holders.uploads.value = 40;
    holders.uploadBytes.value = 50;
    holders.messages.value = 60;
    // Copies nine characters and the terminator; the field's last two bytes keep their initial
    // value.
    std::memcpy(holders.messages.date, "01-01-100", 10);
    unsigned char out[kRecordHoldersSize];
    encodeRecordHolders(holders, out);
    // Entries are 16 bytes, a 4-byte value and then a 12-byte date, so entry i must start with 10
    // * (i + 1).
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(out[i * 16], 10 * (i + 1)) << "entry " << i;
        EXPECT_EQ(out[i * 16 + 1], 0);
    }
    // 84 is entry 5 at byte 80 plus its 4-byte value, where the messages date begins.
    EXPECT_EQ(0, std::memcmp(out + 84, "01-01-100\0\0", 11));
    RecordHolders back = decodeRecordHolders(out);
    EXPECT_EQ(back.calls.value, 10);
    EXPECT_EQ(back.messages.value, 60);
    EXPECT_EQ(statsDateText(back.messages.date), "01-01-100");
}

TEST(StatsFormat, HeadPlacesEveryBlockAtItsOffset) {
    StatsHead head;
    head.header.lastSlot = 1000;
    head.prevCallerTotals.calls = 1;
    head.prevMailTotals.calls = 2;
    head.callerTotals.calls = 3;
    head.mailTotals.calls = 4;
    head.callerHolders.calls.value = 5;
    head.mailHolders.messages.value = 6;
    unsigned char out[kStatsHeadSize];
    encodeStatsHead(head, out);
    EXPECT_EQ(out[8], 0xe8);
    EXPECT_EQ(out[9], 0x03);
    // Block start plus 36, the place of calls within a 40-byte block: the totals start at 12, 52,
    // 92 and 132, the holders at 172 and 268.
    EXPECT_EQ(out[12 + 36], 1);
    EXPECT_EQ(out[52 + 36], 2);
    EXPECT_EQ(out[92 + 36], 3);
    EXPECT_EQ(out[132 + 36], 4);
    EXPECT_EQ(out[172], 5);
    EXPECT_EQ(out[268 + 80], 6);
    // The two bytes of 1000 (e8 03) and six small values make 8; a stray byte anywhere in the head
    // would raise the count.
    int nonZero = 0;
    for (unsigned char b : out) nonZero += b != 0;
    EXPECT_EQ(nonZero, 8);

    StatsHead back = decodeStatsHead(out);
    EXPECT_EQ(back.mailTotals.calls, 4);
    EXPECT_EQ(back.mailHolders.messages.value, 6);
    EXPECT_EQ(ringSlotOffset(0), 364u);
    // 364 + 1000 * 132. lastSlot is an index, so the ring has 1001 slots and a new file ends one
    // slot later, at 132496.
    EXPECT_EQ(ringSlotOffset(1000), 132364u);
    EXPECT_EQ(ringSlotOffset(1000) + 132, kNewStatsFileSize);
}

TEST(StatsFormat, DateText) {
    struct Case {
        std::tm when;
        const char* text;
    } cases[] = {
        {date(1999, 6, 7), "07-06-99"},        {date(2000, 1, 1), "01-01-100"},
        {date(2024, 12, 31), "31-12-124"},     {date(1901, 12, 13), "13-12-01"},
        {date(101899, 12, 31), "31-12-99999"},  // the longest that fits
    };
    for (const Case& c : cases) {
        char field[kStatsDateSize];
        std::memset(field, 'Q', sizeof field);
        formatStatsDate(c.when, field);
        EXPECT_EQ(statsDateText(field), c.text);
        std::size_t length = std::strlen(c.text);
        // Starts after the terminator; for the 11-character text nothing is left to check.
        for (std::size_t i = length + 1; i < kStatsDateSize; ++i)
            EXPECT_EQ(field[i], 'Q') << c.text << " byte " << i;
    }
}

// Every day, month and year a board's clock gives, and their neighbours,
// written as "%02d-%02d-%02d" of day, month and years since 1900 writes them.
TEST(StatsFormat, DateTextOfEveryYearAsTheFormatWritesIt) {
    // The day step stays positive even for negative years (-2 % 7 is -2, giving 1), so the inner
    // loop ends.
    for (int year = -2; year <= 1002; ++year)
        for (int month = -2; month <= 100; month += 17)
            for (int day = -1; day <= 100; day += year % 7 + 3) {
                std::tm when{};
                when.tm_year = year;
                when.tm_mon = month;
                when.tm_mday = day;
                char expected[64];
                std::snprintf(expected, sizeof expected, "%02d-%02d-%02d", day, month + 1, year);
                char field[kStatsDateSize];
                std::memset(field, 'Q', sizeof field);
                formatStatsDate(when, field);
                // The terminator needs a byte too: 99-101-1002, 11 characters, still fits.
                ASSERT_EQ(statsDateText(field),
                          std::strlen(expected) < kStatsDateSize ? expected : "")
                    << year << " " << month << " " << day;
            }
}

TEST(StatsFormat, DateThatDoesNotFitGivesEmptyText) {
    // Both texts are 12 characters, 01-01-100000 and 01-01--10900, one too many once the
    // terminator is counted.
    std::tm absurd[] = {date(101900, 1, 1), date(-9000, 1, 1)};
    for (std::tm& when : absurd) {
        char field[kStatsDateSize + 4];
        std::memset(field, 'Q', sizeof field);
        formatStatsDate(when, field);
        EXPECT_EQ(field[0], '\0');
        EXPECT_EQ(field[kStatsDateSize], 'Q');  // nothing past the field
    }
    std::tm extreme{};
    extreme.tm_year = 2147483647;
    extreme.tm_mon = 2147483647;  // +1 must not overflow
    // The smallest int, spelt as a subtraction because 2147483648 does not fit an int literal.
    extreme.tm_mday = -2147483647 - 1;
    char field[kStatsDateSize + 4];
    std::memset(field, 'Q', sizeof field);
    formatStatsDate(extreme, field);
    EXPECT_EQ(field[0], '\0');
    EXPECT_EQ(field[kStatsDateSize], 'Q');
}

TEST(StatsFormat, DateTextOfDamagedFieldStopsAtTwelveBytes) {
    char field[kStatsDateSize + 1];
    std::memset(field, 'A', kStatsDateSize);
    // The array holds no terminator, so only the field's size can end the read; a Z in the result
    // would mean it went too far.
    field[kStatsDateSize] = 'Z';
    EXPECT_EQ(statsDateText(field), std::string(12, 'A'));
}

}  // namespace
