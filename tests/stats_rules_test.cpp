// The pure rules of the statistics update: ring, roll-over, day totals,
// holders, and the file's name.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "stats/stats_probe.h"
#include "stats/stats_rules.h"

namespace {

// std::tm counts years from 1900 and months from 0, so date(2024, 2, 1) holds 124, 1 and 1. The
// year is written out as that count, which is why the date texts below end in 124 for 2024 and in
// 99 for 1999.
std::tm date(int year, int month, int day) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    return tm;
}

TEST(StatsRules, RingAdvance) {
    // lastSlot is the highest slot number, so a ring has lastSlot + 1 slots. While oldest is 0 and
    // the ring is still filling, only current moves; once current lands on the oldest record,
    // oldest steps ahead of it. From {1000, 0, 1000} current wraps to 0, the oldest record's slot,
    // so oldest becomes 1. With lastSlot at INT_MAX, adding 1 before testing for the end would
    // overflow.
    struct Case {
        StatsHeader before;
        std::int32_t current, oldest;
    } cases[] = {
        {{0, 0, 1000}, 1, 0},          // filling
        {{999, 0, 1000}, 1000, 0},     // last slot of the first fill
        {{1000, 0, 1000}, 0, 1},       // full for the first time: wraps, oldest moves on
        {{0, 1, 1000}, 1, 2},          // running full
        {{999, 1000, 1000}, 1000, 0},  // oldest wraps
        {{0, 0, 0}, 0, 0},             // a ring of one slot stays on it
        {{1, 2, 2}, 2, 0},
        {{INT_MAX, 0, INT_MAX}, 0, 1},  // no overflow at the top of the range
        {{INT_MAX - 1, INT_MAX, INT_MAX}, INT_MAX, 0},
    };
    for (const Case& c : cases) {
        StatsHeader h = c.before;
        advanceRing(h);
        EXPECT_EQ(h.current, c.current) << c.before.current << "/" << c.before.oldest;
        EXPECT_EQ(h.oldest, c.oldest) << c.before.current << "/" << c.before.oldest;
        EXPECT_EQ(h.lastSlot, c.before.lastSlot);
    }
}

TEST(StatsRules, RingWalksFullCircleKeepingOldestAhead) {
    StatsHeader h{0, 0, 4};
    // Four steps from slot 0 reach slot 4 and fill the ring without overwriting anything, so
    // oldest has not moved yet.
    for (int i = 0; i < 4; ++i) advanceRing(h);
    EXPECT_EQ(h.current, 4);
    EXPECT_EQ(h.oldest, 0);
    // Twelve more steps go round the five slots twice and two further, so the wrap of current and
    // the wrap of oldest are both passed more than once.
    for (int i = 0; i < 12; ++i) {
        advanceRing(h);
        EXPECT_EQ(h.oldest, h.current == 4 ? 0 : h.current + 1);
    }
}

TEST(StatsRules, RollOverComparesEachPartOnItsOwn) {
    // The day rolls over when the stamp's day, month or year is less than the same part of now;
    // this is no comparison of whole dates. 5 March against 10 February rolls because 5 is less
    // than 10, while 20 March does not.
    struct Case {
        std::tm stamp, now;
        bool rolls;
    } cases[] = {
        {date(2024, 1, 31), date(2024, 2, 1), true},      // month less
        {date(2023, 12, 15), date(2024, 1, 10), true},    // year less
        {date(2024, 2, 10), date(2024, 2, 10), false},    // all equal
        {date(2024, 3, 5), date(2024, 2, 10), true},      // day less, though later
        {date(2024, 3, 20), date(2024, 2, 10), false},    // nothing less
        {date(2025, 1, 1), date(2024, 12, 31), true},     // month less, though a later year
        {date(2025, 12, 31), date(2024, 12, 31), false},  // only the year differs, and it is later
        {date(2024, 2, 9), date(2024, 2, 10), true},
    };
    for (const Case& c : cases) {
        char s[12], n[12];
        formatStatsDate(c.stamp, s);
        formatStatsDate(c.now, n);
        EXPECT_EQ(dayRollsOver(c.stamp, c.now), c.rolls) << s << " at " << n;
    }
}

TEST(StatsRules, RollOverCopiesBlockAndRestartsIt) {
    DayTotals block;
    block.stamp = 1000;
    // Nine characters, the terminator and ZZ fill all 12 bytes of the field, so a copy that
    // stopped at the terminator would fail the comparison below.
    std::memcpy(block.date, "31-01-124\0ZZ", 12);
    block.downloads = 1;
    block.downloadBytes = 2;
    block.uploads = 3;
    block.uploadBytes = 4;
    block.messages = 5;
    block.calls = 6;
    const DayTotals before = block;
    DayTotals previous;
    // A leftover count in previous must be overwritten, not added to.
    previous.calls = 99;
    rollOver(block, previous, 5000, date(2024, 2, 1));
    unsigned char a[kDayTotalsSize], b[kDayTotalsSize];
    encodeDayTotals(before, a);
    encodeDayTotals(previous, b);
    EXPECT_EQ(0, std::memcmp(a, b, kDayTotalsSize));  // all 40 bytes
    EXPECT_EQ(block.stamp, 5000);
    EXPECT_EQ(statsDateText(block.date), "01-02-124");
    // The OR is 0 only if all six counters are 0. The roll-over itself counts no call; addSession
    // does that.
    EXPECT_EQ(block.downloads | block.downloadBytes | block.uploads | block.uploadBytes |
                  block.messages | block.calls,
              0);
}

TEST(StatsRules, AddSessionWidensSixteenBitCountsAndWraps) {
    DayTotals block;
    block.downloads = 10;
    block.downloadBytes = INT_MAX;
    block.uploads = 0;
    block.uploadBytes = 100;
    block.messages = 5;
    block.calls = 2;
    CallRecord r;
    r.type = Caller;
    // The record's counts are signed 16-bit values, so -1 must be sign-extended: 10 becomes 9, not
    // 65545.
    r.downloads = -1;
    r.downloadBytes = 1;
    r.uploads = 32767;
    r.uploadBytes = -300;
    r.messages = -32768;
    addSession(block, r, 777, date(1999, 6, 7));
    EXPECT_EQ(block.stamp, 777);
    EXPECT_EQ(statsDateText(block.date), "07-06-99");
    EXPECT_EQ(block.downloads, 9);            // -1 lowers the sum
    EXPECT_EQ(block.downloadBytes, INT_MIN);  // wraps
    EXPECT_EQ(block.uploads, 32767);
    EXPECT_EQ(block.uploadBytes, -200);
    EXPECT_EQ(block.messages, 5 - 32768);
    EXPECT_EQ(block.calls, 3);
}

// An equal value keeps the holder's earlier date, and the date changes only together with its
// value.
TEST(StatsRules, HoldersRiseOnlyWhenBeaten) {
    RecordHolders holders;
    holders.calls.value = 3;
    std::memcpy(holders.calls.date, "01-01-99\0", 9);
    holders.downloads.value = 5;
    std::memcpy(holders.downloads.date, "02-01-99\0", 9);
    // Read as unsigned, -1 would be the largest value and a day with 0 messages could never beat
    // it.
    holders.messages.value = -1;
    DayTotals day;
    day.calls = 3;           // equal: stays
    day.downloads = 6;       // greater: rises
    day.downloadBytes = -5;  // below the empty entry's 0: stays
    day.messages = 0;        // greater than -1, signed
    std::memcpy(day.date, "10-02-124", 10);
    raiseHolders(holders, day);
    EXPECT_EQ(holders.calls.value, 3);
    EXPECT_EQ(statsDateText(holders.calls.date), "01-01-99");
    EXPECT_EQ(holders.downloads.value, 6);
    EXPECT_EQ(statsDateText(holders.downloads.date), "10-02-124");
    EXPECT_EQ(holders.downloadBytes.value, 0);
    EXPECT_EQ(holders.downloadBytes.date[0], '\0');
    EXPECT_EQ(holders.messages.value, 0);
    EXPECT_EQ(statsDateText(holders.messages.date), "10-02-124");
}

TEST(StatsRules, HolderDateKeepsBytesAfterTerminator) {
    RecordHolders holders;
    std::memcpy(holders.uploads.date, "31-12-124\0AB", 12);
    DayTotals day;
    day.uploads = 1;
    std::memcpy(day.date, "07-06-99\0XYZ", 12);
    raiseHolders(holders, day);
    // Only the text and its terminator are copied, unlike in rollOver. The new text ends at byte
    // 8, byte 9 keeps the old terminator, AB stays and XYZ is not carried over.
    EXPECT_EQ(0, std::memcmp(holders.uploads.date, "07-06-99\0\0AB", 12));
}

TEST(StatsRules, SessionKindChoosesBlocks) {
    StatsHead head;
    CallRecord caller, mail, run, odd;
    caller.type = Caller;
    mail.type = IncomingMail;
    run.type = MailRun;
    odd.type = 0;
    // Addresses are compared because the caller must get the block inside head itself; changes to
    // a copy would be lost.
    EXPECT_EQ(&sessionTotals(head, caller), &head.callerTotals);
    EXPECT_EQ(&sessionHolders(head, caller), &head.callerHolders);
    // Every type here other than Caller, even 0, falls to the mail blocks.
    for (const CallRecord* r : {&mail, &run, &odd}) {
        EXPECT_EQ(&sessionTotals(head, *r), &head.mailTotals);
        EXPECT_EQ(&sessionHolders(head, *r), &head.mailHolders);
    }
}

TEST(StatsRules, NewHeadHoldsTheSessionAlone) {
    CallRecord r;
    r.type = MailRun;
    r.downloads = -2;
    r.uploadBytes = 4000;
    StatsHead head = newStatsHead(r, 1234, date(2000, 1, 1));
    unsigned char bytes[kStatsHeadSize];
    encodeStatsHead(head, bytes);
    // Everything not set below must be zero, including the holders: a new head does not enter its
    // first session as a record.
    unsigned char expected[kStatsHeadSize] = {};
    // Bytes 8 and 9 hold lastSlot, low byte first: 0x03e8 is 1000. Current and oldest before it
    // stay 0.
    expected[8] = 0xe8;
    expected[9] = 0x03;
    unsigned char* mail = expected + StatsOffset::mailTotals;
    mail[0] = 1234 & 0xff;
    mail[1] = 1234 >> 8;
    std::memcpy(mail + 4, "01-01-100", 9);
    // As a 32-bit value -2 is fe ff ff ff, so the low byte is set after the fill.
    std::memset(mail + 16, 0xff, 4);
    mail[16] = 0xfe;
    mail[28] = 4000 & 0xff;
    mail[29] = 4000 >> 8;
    mail[36] = 1;
    EXPECT_EQ(0, std::memcmp(bytes, expected, kStatsHeadSize));
}

TEST(StatsRules, FileNameFromDriverName) {
    // The first four characters decide, in either case: HPFS386 matches, while HPF is too short
    // and a leading space or X shifts the name out of place.
    struct Case {
        const char* driver;
        const char* name;
    } cases[] = {
        {"HPFS", "callerlog.dat"},    {"hpfs", "callerlog.dat"},  {"HpFs", "callerlog.dat"},
        {"HPFS386", "callerlog.dat"}, {"hpfsx", "callerlog.dat"}, {"FAT", "callerlg.dat"},
        {"HPF", "callerlg.dat"},      {"", "callerlg.dat"},       {"JFS", "callerlg.dat"},
        {"ext4", "callerlg.dat"},     {"tmpfs", "callerlg.dat"},  {"overlay", "callerlg.dat"},
        {" HPFS", "callerlg.dat"},    {"XHPFS", "callerlg.dat"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(statisticsNameForDriver(c.driver), c.name) << '"' << c.driver << '"';
}

}  // namespace
