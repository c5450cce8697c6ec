// updateStatistics on files built by the tests, run in this process inside a
// fresh working directory.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/host.h"
#include "record/call_record.h"
#include "stats/stats_format.h"
#include "stats/stats_probe.h"
#include "stats/stats_update.h"
#include "support/stats_bytes.h"
#include "support/test_util.h"

namespace {

using Bytes = std::string;

// Builds a caller session whose byte count follows from its download count, so 3 downloads give
// 3000 bytes and -1 gives -1000. Uploads are fixed at 1 and 77 bytes; tests that need other
// figures overwrite the field afterwards.
CallRecord callerRecord(std::int16_t node, std::int16_t downloads, std::int16_t messages) {
    CallRecord r;
    r.node = node;
    r.type = Caller;
    r.downloads = downloads;
    r.downloadBytes = downloads * 1000;
    r.uploads = 1;
    r.uploadBytes = 77;
    r.messages = messages;
    std::strcpy(r.user, "ANNA SMITH");
    std::strcpy(r.location, "ANYTOWN, ST");
    r.startDate = 30201;
    r.startTime = 845;
    r.disconnect = Normal;
    r.noShow = NoShowNone;
    return r;
}

// The type is the caller's choice, so one builder serves both IncomingMail and MailRun. The fixed
// 2 downloads and 5000 bytes are the figures the rollover test expects in the mail totals; fields
// not set here keep the defaults of CallRecord.
CallRecord mailRecord(std::int16_t type) {
    CallRecord r;
    r.node = 2;
    r.type = type;
    r.downloads = 2;
    r.downloadBytes = 5000;
    r.messages = 0;
    r.disconnect = Normal;
    return r;
}

// Goes through the same encoder as the program, so a ring slot can be compared with a record as
// raw bytes instead of field by field.
Bytes encodedRecord(const CallRecord& r) {
    unsigned char out[kCallRecordSize];
    encodeCallRecord(r, out);
    return Bytes(reinterpret_cast<char*>(out), kCallRecordSize);
}

// The encoded head lets a test cut out one block by its StatsOffset and compare it whole, stamp,
// date text and counters together.
Bytes encodedHead(const StatsHead& head) {
    unsigned char out[kStatsHeadSize];
    encodeStatsHead(head, out);
    return Bytes(reinterpret_cast<char*>(out), kStatsHeadSize);
}

using tb::headOf;

// Converts in UTC, whatever TZ says. The result matches local dates only because the fixture
// insists that the process runs in UTC.
std::string dateOf(std::int64_t stamp) {
    std::time_t t = stamp;
    std::tm tm{};
    toUniversalTime(t, &tm);
    char text[kStatsDateSize];
    formatStatsDate(tm, text);
    return text;
}

// Sets stamp and date text together so that a prepared block agrees with itself. The copy includes
// the terminating zero; bytes of the date field after it stay as they were.
void setDate(DayTotals& block, std::int64_t stamp) {
    block.stamp = static_cast<std::uint32_t>(stamp);
    std::string text = dateOf(stamp);
    std::memcpy(block.date, text.c_str(), text.size() + 1);
}

// TZ set to zone, or taken away (nullptr).
void setTz(const char* zone) {
#ifdef _WIN32
    // On Windows an empty value removes the variable, so this branch covers the nullptr case too.
    _putenv_s("TZ", zone ? zone : "");
#else
    if (zone)
        setenv("TZ", zone, 1);
    else
        unsetenv("TZ");
#endif
    // Makes the C library read TZ again; changing the environment alone need not affect
    // conversions already set up.
    tzset();
}

// A working directory of its own, in UTC, for the length of one test.
class StatsUpdateTest : public ::testing::Test {
protected:
    // The order matters: directory and TZ are saved before either is changed, because TearDown
    // restores from these members and also runs when the set-up skips the test.
    void SetUp() override {
        // With a null buffer getcwd allocates the result itself, hence the free once the text has
        // been copied into oldCwd_.
        char* cwd = getcwd(nullptr, 0);
        ASSERT_NE(cwd, nullptr);
        oldCwd_ = cwd;
        std::free(cwd);
        // The value is copied into oldTz_ before setTz runs, since the pointer from getenv may not
        // survive a change to the environment. hadTz_ keeps an unset TZ apart from an empty one.
        const char* tz = std::getenv("TZ");
        hadTz_ = tz != nullptr;
        if (hadTz_) oldTz_ = tz;
        setTz("UTC");
        // Windows takes the zone when the process starts, not from TZ.
        std::tm local{}, utc{};
        // One instant is converted both ways, so a difference in hour or minute can come only from
        // the zone offset. Minutes are compared as well because some zones are off by a part of an
        // hour.
        const std::time_t now = std::time(nullptr);
        ASSERT_TRUE(toLocalTime(now, &local) && toUniversalTime(now, &utc));
        if (local.tm_hour != utc.tm_hour || local.tm_min != utc.tm_min)
            GTEST_SKIP() << "the tests' process is not in UTC (run them with TZ=UTC)";
        ASSERT_EQ(chdir(dir_.path.c_str()), 0);
        // Asked for only after the chdir, so that the probe looks at the temporary directory.
        // name_ stays relative and is what updateStatistics receives; path_ is the full path to
        // the same file for the helpers that read and write it.
        StatsFileProbe probe = probeStatisticsFile();
        ASSERT_TRUE(probe.queried);
        name_ = probe.name;
        path_ = dir_.file(name_);
    }
    // Leaves the temporary directory before dir_ is destroyed, which happens after TearDown, and
    // puts TZ back or removes it so that later tests in this process see the environment they
    // started with.
    void TearDown() override {
        ASSERT_EQ(chdir(oldCwd_.c_str()), 0);
        setTz(hadTz_ ? oldTz_.c_str() : nullptr);
    }

    // Runs one update and keeps its text in out_. The clock is read on both sides of the call, so
    // a stamp taken from the clock during the update must lie from before_ to after_ inclusive;
    // tests check that range because the exact second can't be known.
    StatsOutcome run(const CallRecord& record, bool skipRing = false) {
        before_ = static_cast<std::int64_t>(std::time(nullptr));
        StatsUpdate update = updateStatistics(name_.c_str(), record, skipRing);
        after_ = static_cast<std::int64_t>(std::time(nullptr));
        out_ = update.text;
        return update.outcome;
    }

    // A complete file: the head, then lastSlot + 1 slots from ring (blank
    // where ring has no entry).
    void writeStats(const StatsHead& head, const std::vector<CallRecord>& ring = {}) {
        // The head decides the length: lastSlot 1000 gives 1001 slots, and entries of ring past
        // lastSlot are dropped. The header's current and oldest are written as given, without
        // being matched to the number of entries in ring.
        Bytes file = encodedHead(head);
        for (std::int32_t i = 0; i <= head.header.lastSlot; ++i)
            file += i < static_cast<std::int32_t>(ring.size()) ? encodedRecord(ring[i])
                                                               : Bytes(kCallRecordSize, '\0');
        tb::writeFile(path_, file);
    }

    Bytes file() const { return tb::readFile(path_); }
    // Takes the file's bytes as an argument, so several slots can be checked against one reading
    // of the file.
    Bytes slot(const Bytes& file, int i) const {
        return file.substr(ringSlotOffset(i), kCallRecordSize);
    }

    // Stamps that fall on today, and on a day well before it; held wider
    // than the file's unsigned 32 bits, so that they read right past 2038.
    std::int64_t today() const { return static_cast<std::int64_t>(std::time(nullptr)); }
    // The LL suffix makes the product 64 bits wide, in keeping with the stamps.
    std::int64_t daysAgo(int n) const { return today() - n * 86400LL; }

    tb::ScopedTempDir dir_;
    std::string oldCwd_, oldTz_;
    bool hadTz_ = false;
    std::string name_, path_, out_;
    std::int64_t before_ = 0, after_ = 0;
};

// Pins the layout on disk with literal offsets instead of the encoder, so a mistake shared by
// encoder and decoder would still show.
TEST_F(StatsUpdateTest, NewFileBytes) {
    CallRecord r = callerRecord(3, 3, 1);
    ASSERT_EQ(run(r), StatsOutcome::Stored);
    Bytes f = file();
    ASSERT_EQ(f.size(), kNewStatsFileSize);

    // The head byte by byte: header 0, 0, 1000; callerTotals holding the
    // session with now's stamp and date; everything else zero.
    std::int64_t stamp = headOf(f).callerTotals.stamp;
    EXPECT_GE(stamp, before_);
    EXPECT_LE(stamp, after_);
    Bytes expected(kStatsHeadSize, '\0');
    // Offset 8 is the header's third 32-bit field, lastSlot. 1000 is 0x03e8, stored low byte first
    // as e8 03.
    expected[8] = '\xe8';
    expected[9] = '\x03';
    std::size_t t = StatsOffset::callerTotals;
    // Spells the stamp out low byte first: shifts of 0, 8, 16 and 24 bits fill four bytes. The
    // stamp comes from the file itself, having been checked against the clock above.
    for (int i = 0; i < 4; ++i)
        expected[t + i] = static_cast<char>(static_cast<std::uint32_t>(stamp) >> (8 * i));
    std::string date = dateOf(stamp);
    expected.replace(t + 4, date.size(), date);
    expected[t + 16] = 3;                               // downloads
    // 3000 is 0x0bb8, so the low byte b8 goes to offset 20 and 0b to offset 21. The two bytes
    // above them stay zero.
    expected[t + 20] = static_cast<char>(3000 & 0xff);  // downloadBytes 3000
    expected[t + 21] = static_cast<char>(3000 >> 8);
    expected[t + 24] = 1;   // uploads
    expected[t + 28] = 77;  // uploadBytes
    expected[t + 32] = 1;   // messages
    expected[t + 36] = 1;   // calls
    // Covers the holders too: they are still zero in expected, so the session that creates the
    // file must not set any record.
    EXPECT_EQ(f.substr(0, kStatsHeadSize), expected);

    EXPECT_EQ(slot(f, 0), encodedRecord(r));
    // Slot 0 holds the session, which leaves slots 1 to 1000, that is 1000 blank records up to the
    // end of the file.
    EXPECT_EQ(f.substr(ringSlotOffset(1)), Bytes(1000 * kCallRecordSize, '\0'));
    EXPECT_EQ(out_, "");
}

// The header reads 0, 0, 1000 just as it does after a session stored in slot 0, so only the blank
// bytes of the ring show that the record was kept out. The day totals count the session all the
// same.
TEST_F(StatsUpdateTest, NewFileWithSkipRingHasBlankRing) {
    ASSERT_EQ(run(callerRecord(3, 3, 1), true), StatsOutcome::Stored);
    Bytes f = file();
    ASSERT_EQ(f.size(), kNewStatsFileSize);
    StatsHead head = headOf(f);
    EXPECT_EQ(head.header.current, 0);
    EXPECT_EQ(head.header.oldest, 0);
    EXPECT_EQ(head.header.lastSlot, 1000);
    EXPECT_EQ(head.callerTotals.calls, 1);
    EXPECT_EQ(f.substr(kRingOffset), Bytes(1001 * kCallRecordSize, '\0'));
}

// The second session is the first that can set holders, and they take the day's sums, not its own
// figures: uploads 1 + 3 = 4, messages 1 + 2 = 3, calls 2. Both sessions have 0 downloads, which
// does not exceed the holder's 0, so that date stays empty.
TEST_F(StatsUpdateTest, SecondSessionSameDay) {
    CallRecord first = callerRecord(3, 0, 1);
    CallRecord second = callerRecord(4, 0, 2);
    second.uploads = 3;
    ASSERT_EQ(run(first), StatsOutcome::Stored);
    ASSERT_EQ(run(second), StatsOutcome::Stored);
    Bytes f = file();
    ASSERT_EQ(f.size(), kNewStatsFileSize);
    StatsHead head = headOf(f);
    EXPECT_EQ(head.header.current, 1);
    EXPECT_EQ(head.header.oldest, 0);
    EXPECT_EQ(head.callerTotals.calls, 2);
    EXPECT_EQ(head.callerTotals.messages, 3);
    EXPECT_EQ(head.callerTotals.uploads, 4);
    std::string today = statsDateText(head.callerTotals.date);
    EXPECT_EQ(head.callerHolders.calls.value, 2);
    EXPECT_EQ(statsDateText(head.callerHolders.calls.date), today);
    EXPECT_EQ(head.callerHolders.downloads.value, 0);  // no downloads today: not beaten
    EXPECT_EQ(head.callerHolders.downloads.date[0], '\0');
    EXPECT_EQ(head.callerHolders.uploads.value, 4);
    EXPECT_EQ(head.callerHolders.messages.value, 3);
    // A default head supplies the expected bytes: caller sessions must leave the mail holders
    // untouched.
    EXPECT_EQ(encodedHead(StatsHead{}).substr(StatsOffset::mailHolders),
              f.substr(StatsOffset::mailHolders, kRecordHoldersSize));
    EXPECT_EQ(slot(f, 0), encodedRecord(first));
    EXPECT_EQ(slot(f, 1), encodedRecord(second));
    EXPECT_EQ(slot(f, 2), Bytes(kCallRecordSize, '\0'));
}

// The two kinds get different past days, so each previous block can be traced to its own source.
// The mail session must move both, yet add its figures to the mail block alone.
TEST_F(StatsUpdateTest, NewDayRollsBothKindsOverAndMailSessionTouchesMailOnly) {
    StatsHead head;
    head.header = {5, 0, 1000};
    setDate(head.callerTotals, daysAgo(3));
    head.callerTotals.calls = 9;
    head.callerTotals.downloads = 4;
    setDate(head.mailTotals, daysAgo(2));
    head.mailTotals.calls = 2;
    head.mailTotals.downloadBytes = 100;
    // Gives the previous block something to lose: after the run it must hold the 9 calls of
    // callerTotals, not this 1.
    head.prevCallerTotals.calls = 1;  // an older day, replaced now
    head.callerHolders.calls.value = 9;
    std::memcpy(head.callerHolders.calls.date, "01-01-99", 9);
    // Chosen so that the new day falls short: 1 call against 2 and 5000 bytes against 100000. Only
    // the download count, 2 against 0, sets a record.
    head.mailHolders.calls.value = 2;
    head.mailHolders.downloadBytes.value = 100000;
    writeStats(head);

    CallRecord mail = mailRecord(IncomingMail);
    ASSERT_EQ(run(mail), StatsOutcome::Stored);
    Bytes f = file();
    StatsHead now = headOf(f);
    EXPECT_EQ(now.header.current, 6);
    // Compares the whole 40-byte block, so the old stamp and date must move along with the
    // counters.
    EXPECT_EQ(encodedHead(now).substr(StatsOffset::prevCallerTotals, kDayTotalsSize),
              encodedHead(head).substr(StatsOffset::callerTotals, kDayTotalsSize));
    EXPECT_EQ(encodedHead(now).substr(StatsOffset::prevMailTotals, kDayTotalsSize),
              encodedHead(head).substr(StatsOffset::mailTotals, kDayTotalsSize));
    // The caller block rolled over although the session is mail: now's
    // stamp and date, counters zero.
    EXPECT_GE(now.callerTotals.stamp, before_);
    EXPECT_LE(now.callerTotals.stamp, after_);
    EXPECT_EQ(statsDateText(now.callerTotals.date), dateOf(now.callerTotals.stamp));
    EXPECT_EQ(now.callerTotals.calls, 0);
    EXPECT_EQ(now.callerTotals.downloads, 0);
    // The mail block holds this session alone.
    EXPECT_EQ(now.mailTotals.calls, 1);
    EXPECT_EQ(now.mailTotals.downloads, 2);
    EXPECT_EQ(now.mailTotals.downloadBytes, 5000);
    // Mail holders rise where beaten (downloads 2 > 0), not where not.
    EXPECT_EQ(now.mailHolders.calls.value, 2);
    EXPECT_EQ(now.mailHolders.downloads.value, 2);
    EXPECT_EQ(statsDateText(now.mailHolders.downloads.date), dateOf(now.mailTotals.stamp));
    EXPECT_EQ(now.mailHolders.downloadBytes.value, 100000);
    // Caller holders are not touched by a mail session.
    EXPECT_EQ(encodedHead(now).substr(StatsOffset::callerHolders, kRecordHoldersSize),
              encodedHead(head).substr(StatsOffset::callerHolders, kRecordHoldersSize));
    EXPECT_EQ(slot(f, 6), encodedRecord(mail));
}

// The caller holder for calls is left at 0 while today's total is 4. Had the mail session compared
// the caller holders as well, that holder would have risen to 4 and the byte comparison would
// fail.
TEST_F(StatsUpdateTest, MailSessionLeavesTodaysCallerBlocksAlone) {
    StatsHead head;
    head.header = {0, 0, 1000};
    setDate(head.callerTotals, today());
    head.callerTotals.calls = 4;
    head.prevCallerTotals.calls = 7;
    head.callerHolders.messages.value = 1;
    writeStats(head);
    ASSERT_EQ(run(mailRecord(MailRun)), StatsOutcome::Stored);
    Bytes f = file();
    Bytes before = encodedHead(head);
    EXPECT_EQ(f.substr(StatsOffset::prevCallerTotals, kDayTotalsSize),
              before.substr(StatsOffset::prevCallerTotals, kDayTotalsSize));
    EXPECT_EQ(f.substr(StatsOffset::callerTotals, kDayTotalsSize),
              before.substr(StatsOffset::callerTotals, kDayTotalsSize));
    EXPECT_EQ(f.substr(StatsOffset::callerHolders, kRecordHoldersSize),
              before.substr(StatsOffset::callerHolders, kRecordHoldersSize));
    EXPECT_EQ(headOf(f).mailTotals.calls, 1);
}

// Slots 0 to 2 are filled and current is 2, so a stored session would have gone to slot 3 and
// moved the header. Comparing header and ring as bytes rules out both, while totals and holders
// still advance: calls 3 + 1 = 4, downloads 0 + 5 = 5.
TEST_F(StatsUpdateTest, SkipRingOnExistingFileLeavesHeaderAndRing) {
    StatsHead head;
    head.header = {2, 0, 1000};
    setDate(head.callerTotals, today());
    head.callerTotals.calls = 3;
    std::vector<CallRecord> ring = {callerRecord(1, 1, 1), callerRecord(2, 1, 1),
                                    callerRecord(3, 1, 1)};
    writeStats(head, ring);
    Bytes before = file();
    ASSERT_EQ(run(callerRecord(9, 5, 0), true), StatsOutcome::Stored);
    Bytes f = file();
    EXPECT_EQ(f.substr(0, kStatsHeaderSize), before.substr(0, kStatsHeaderSize));
    EXPECT_EQ(f.substr(kRingOffset), before.substr(kRingOffset));
    StatsHead now = headOf(f);
    EXPECT_EQ(now.callerTotals.calls, 4);
    EXPECT_EQ(now.callerTotals.downloads, 5);
    EXPECT_EQ(now.callerHolders.calls.value, 4);
    EXPECT_EQ(now.callerHolders.downloads.value, 5);
}

// A record must be beaten, not matched. Calls reach 1 + 1 = 2 against a holder of 2 and messages 1
// + 2 = 3 against 3, so both keep their old dates; a comparison that accepted equality would
// replace them with today's.
TEST_F(StatsUpdateTest, HolderEqualToDayTotalKeepsItsDate) {
    StatsHead head;
    head.header = {0, 0, 1000};
    setDate(head.callerTotals, today());
    head.callerTotals.calls = 1;
    head.callerTotals.messages = 1;
    head.callerHolders.calls.value = 2;
    std::memcpy(head.callerHolders.calls.date, "07-06-99", 9);
    head.callerHolders.messages.value = 3;
    std::memcpy(head.callerHolders.messages.date, "08-06-99", 9);
    writeStats(head);
    ASSERT_EQ(run(callerRecord(3, 0, 2)), StatsOutcome::Stored);
    StatsHead now = headOf(file());
    EXPECT_EQ(now.callerTotals.calls, 2);
    EXPECT_EQ(now.callerHolders.calls.value, 2);
    EXPECT_EQ(statsDateText(now.callerHolders.calls.date), "07-06-99");
    EXPECT_EQ(now.callerTotals.messages, 3);
    EXPECT_EQ(now.callerHolders.messages.value, 3);
    EXPECT_EQ(statsDateText(now.callerHolders.messages.date), "08-06-99");
}

// The count of -1 must be sign-extended when added: 10 + -1 gives 9, whereas reading it as
// unsigned 16 bits would add 65535. The byte total starts at INT_MAX, so adding 1 has to wrap to
// INT_MIN.
TEST_F(StatsUpdateTest, NegativeSixteenBitCountLowersTheSum) {
    StatsHead head;
    head.header = {0, 0, 1000};
    setDate(head.callerTotals, today());
    head.callerTotals.downloads = 10;
    head.callerTotals.uploadBytes = INT_MAX;
    head.callerTotals.calls = 1;
    writeStats(head);
    CallRecord r = callerRecord(3, -1, 0);
    r.uploadBytes = 1;
    ASSERT_EQ(run(r), StatsOutcome::Stored);
    StatsHead now = headOf(file());
    EXPECT_EQ(now.callerTotals.downloads, 9);
    EXPECT_EQ(now.callerTotals.uploadBytes, INT_MIN);  // 32-bit sums wrap
}

TEST_F(StatsUpdateTest, UnsetBlockIsNeverRolledOver) {
    // A file whose mail blocks no session has set: a caller session on a
    // later day leaves them 40 zero bytes (stamp 0 has no date).
    StatsHead head;
    head.header = {0, 0, 1000};
    // Yesterday's caller block does roll over, which shows that the day change was noticed and
    // that the mail blocks were passed over because their stamp is 0.
    setDate(head.callerTotals, daysAgo(1));
    head.callerTotals.calls = 1;
    writeStats(head);
    ASSERT_EQ(run(callerRecord(3, 0, 0)), StatsOutcome::Stored);
    Bytes f = file();
    EXPECT_EQ(f.substr(StatsOffset::prevMailTotals, kDayTotalsSize), Bytes(kDayTotalsSize, '\0'));
    EXPECT_EQ(f.substr(StatsOffset::mailTotals, kDayTotalsSize), Bytes(kDayTotalsSize, '\0'));
    EXPECT_EQ(headOf(f).prevCallerTotals.calls, 1);
    EXPECT_EQ(headOf(f).callerTotals.calls, 1);
}

// With current on the last slot the next record goes to slot 0, overwriting the oldest one, so
// oldest moves on to 1. The literal 364 is the offset of slot 0, checked here without the
// program's own constant.
TEST_F(StatsUpdateTest, FullRingWrapsToSlotZero) {
    StatsHead head;
    head.header = {1000, 0, 1000};
    writeStats(head, std::vector<CallRecord>(1001, callerRecord(1, 1, 1)));
    CallRecord r = callerRecord(7, 2, 2);
    ASSERT_EQ(run(r), StatsOutcome::Stored);
    Bytes f = file();
    ASSERT_EQ(f.size(), kNewStatsFileSize);
    EXPECT_EQ(headOf(f).header.current, 0);
    EXPECT_EQ(headOf(f).header.oldest, 1);
    EXPECT_EQ(f.substr(364, kCallRecordSize), encodedRecord(r));
    EXPECT_EQ(slot(f, 1), encodedRecord(callerRecord(1, 1, 1)));
}

TEST_F(StatsUpdateTest, SmallRingAndLongerFileAreUpdatedInsideTheirBounds) {
    StatsHead head;
    // The next slot, 2, is also the oldest. Storing there moves current to 2, and oldest steps
    // past the end and wraps to 0, so the wrap must follow lastSlot in the header and not a fixed
    // 1000.
    head.header = {1, 2, 2};  // a ring of three slots, running full
    writeStats(head);
    Bytes tail = "after the ring";
    // file() is read in full before writeFile starts, so the file can be rewritten from its own
    // contents. The extra bytes must survive: a file longer than its ring needs is not treated as
    // damaged.
    tb::writeFile(path_, file() + tail);
    ASSERT_EQ(run(callerRecord(5, 0, 0)), StatsOutcome::Stored);
    Bytes f = file();
    ASSERT_EQ(f.size(), kStatsHeadSize + 3 * kCallRecordSize + tail.size());
    EXPECT_EQ(headOf(f).header.current, 2);
    EXPECT_EQ(headOf(f).header.oldest, 0);
    EXPECT_EQ(slot(f, 2), encodedRecord(callerRecord(5, 0, 0)));
    EXPECT_EQ(f.substr(f.size() - tail.size()), tail);
}

// Length zero counts as a new file, while a single byte is already damage, as
// DamagedFileIsLeftExactlyAsItIs shows.
TEST_F(StatsUpdateTest, EmptyFileIsInitialisedAsNew) {
    tb::writeFile(path_, "");
    CallRecord r = callerRecord(3, 3, 1);
    ASSERT_EQ(run(r), StatsOutcome::Stored);
    Bytes f = file();
    ASSERT_EQ(f.size(), kNewStatsFileSize);
    StatsHead head = headOf(f);
    EXPECT_EQ(head.header.current, 0);
    EXPECT_EQ(head.header.oldest, 0);
    EXPECT_EQ(head.header.lastSlot, 1000);
    EXPECT_EQ(head.callerTotals.calls, 1);
    EXPECT_EQ(head.callerHolders.calls.value, 0);  // as a creating session: no holders
    EXPECT_EQ(slot(f, 0), encodedRecord(r));
}

TEST_F(StatsUpdateTest, DamagedFileIsLeftExactlyAsItIs) {
    // Gives the head a non-zero call count, so a damaged file that was wiped or counted into would
    // differ from the bytes written.
    auto headerBytes = [](std::int32_t current, std::int32_t oldest, std::int32_t lastSlot) {
        StatsHead head;
        head.header = {current, oldest, lastSlot};
        head.callerTotals.calls = 5;
        return encodedHead(head);
    };
    // A file of the right length with a valid header, from which the cut-off cases are taken. The
    // ring's filler is not zero, so blanking a slot would show.
    Bytes full = headerBytes(0, 0, 1000) + Bytes(1001 * kCallRecordSize, '\x5a');
    // The first cases break the header's ranges: lastSlot at least 0, current and oldest from 0 to
    // lastSlot. INT_MAX asks for far more slots than the file has, and lastSlot + 1 would not fit
    // in 32 bits. The rest have a valid header but too few bytes; the last needs one slot only, so
    // the required length must come from the header.
    struct Case {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"lastSlot below 0", headerBytes(0, 0, -1) + Bytes(1001 * kCallRecordSize, '\0')},
        {"current below 0", headerBytes(-1, 0, 1000) + Bytes(1001 * kCallRecordSize, '\0')},
        {"current past lastSlot", headerBytes(1001, 0, 1000) + Bytes(1001 * kCallRecordSize, '\0')},
        {"oldest below 0", headerBytes(0, -1, 1000) + Bytes(1001 * kCallRecordSize, '\0')},
        {"oldest past lastSlot", headerBytes(0, 1001, 1000) + Bytes(1001 * kCallRecordSize, '\0')},
        {"huge lastSlot", headerBytes(0, 0, INT_MAX) + Bytes(1001 * kCallRecordSize, '\0')},
        {"one byte", full.substr(0, 1)},
        {"header only", full.substr(0, kStatsHeaderSize)},
        {"head less a byte", full.substr(0, kStatsHeadSize - 1)},
        {"head only", full.substr(0, kStatsHeadSize)},
        {"head and one slot", full.substr(0, kStatsHeadSize + kCallRecordSize)},
        {"last byte missing", full.substr(0, full.size() - 1)},
        {"one-slot ring a byte short", headerBytes(0, 0, 0) + Bytes(kCallRecordSize - 1, '\0')},
    };
    // Each case rewrites the file, so none depends on the one before. The checks are EXPECTs
    // labelled with c.what, which lets the remaining cases run after a failure.
    for (const Case& c : cases) {
        tb::writeFile(path_, c.bytes);
        EXPECT_EQ(run(callerRecord(3, 1, 1)), StatsOutcome::NotStored) << c.what;
        EXPECT_EQ(file(), c.bytes) << c.what;
        EXPECT_NE(out_.find("Statistics file " + name_ + " is damaged, not updated\n"),
                  std::string::npos)
            << c.what << ": " << out_;
    }
}

TEST_F(StatsUpdateTest, ProbeNamesTheFileAndShowsTheDriver) {
    StatsFileProbe probe = probeStatisticsFile();
    ASSERT_TRUE(probe.queried);
    std::string out = probeText(probe);
    // Linux file systems are never HPFS.
    EXPECT_STREQ(probe.name, "callerlg.dat");
    // The label "szFSDName = " is 12 characters long, so the driver name runs from offset 12 to
    // the first line break.
    EXPECT_EQ(probe.fsdName, out.substr(12, out.find('\n') - 12));
    ASSERT_EQ(out.rfind("szFSDName = ", 0), 0u) << out;
    std::string driver = out.substr(12, out.find('\n') - 12);
    EXPECT_FALSE(driver.empty());
    // Everything after the first line is compared, so the text must end right after the name line.
    EXPECT_EQ(out.substr(out.find('\n') + 1), "Callerlog Name: callerlg.dat\n");
}

}  // namespace
