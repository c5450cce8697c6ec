// The history file at the byte level: the header, a record and its check,
// what a reader makes of every way a write can be cut short, and of damage.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "stats/history_format.h"
#include "stats/ring_sessions.h"

namespace {

HistoryCall sampleCall(int node, int minute) {
    HistoryCall call;
    call.record.node = static_cast<std::int16_t>(node);
    call.record.type = Caller;
    call.record.downloads = 3;
    std::strcpy(call.record.user, "JOHN DOE");
    call.record.startDate = 241002;
    call.record.startTime = minute;
    call.record.endDate = 241002;
    call.record.endTime = minute + 9;
    call.record.logStart = 64u * static_cast<unsigned>(minute);
    call.record.logEnd = call.record.logStart + 192;
    call.record.disconnect = Normal;
    call.record.noShow = NoShowNone;
    return call;
}

std::vector<unsigned char> historyOf(int records) {
    std::vector<unsigned char> bytes(kHistoryHeaderSize);
    encodeHistoryHeader(bytes.data());
    for (int i = 0; i < records; ++i) {
        unsigned char out[kHistoryRecordSize];
        encodeHistoryRecord(sampleCall(1 + i % 3, 60 + i), out);
        bytes.insert(bytes.end(), out, out + kHistoryRecordSize);
    }
    return bytes;
}

TEST(HistoryFormat, HeaderBytes) {
    unsigned char out[kHistoryHeaderSize];
    encodeHistoryHeader(out);
    const unsigned char expected[kHistoryHeaderSize] = {'T', 'B', 'C', 'A', 'L', 'L', 'S', 0x1A,
                                                        1,   0,   0,   0,   140, 0,   0,   0};
    EXPECT_EQ(0, std::memcmp(out, expected, sizeof expected));
    EXPECT_TRUE(isHistoryHeader(out));
    for (std::size_t i = 0; i < kHistoryHeaderSize; ++i) {
        unsigned char bad[kHistoryHeaderSize];
        std::memcpy(bad, out, sizeof bad);
        bad[i] ^= 0x40;
        EXPECT_FALSE(isHistoryHeader(bad)) << "byte " << i;
    }
}

TEST(HistoryFormat, RecordIsTheCallRecordFlagsAndChecksum) {
    HistoryCall call = sampleCall(3, 600);
    call.flags = HistoryKeptOut;
    unsigned char out[kHistoryRecordSize];
    encodeHistoryRecord(call, out);
    unsigned char record[kCallRecordSize];
    encodeCallRecord(call.record, record);
    EXPECT_EQ(0, std::memcmp(out, record, kCallRecordSize));
    EXPECT_EQ(HistoryKeptOut, out[132]);
    EXPECT_EQ(0, out[133] | out[134] | out[135]);
    std::uint32_t crc =
        out[136] | out[137] << 8 | out[138] << 16 | static_cast<std::uint32_t>(out[139]) << 24;
    EXPECT_EQ(historyChecksum(out, 136), crc);
    // The check value of CRC-32C, and a length that is no multiple of 8.
    EXPECT_EQ(0xE3069283u, historyChecksum(reinterpret_cast<const unsigned char*>("123456789"), 9));
    const std::vector<unsigned char> zeros32(32, 0);
    EXPECT_EQ(0x8A9136AAu, historyChecksum(zeros32.data(), zeros32.size()));

    HistoryCall back;
    ASSERT_TRUE(decodeHistoryRecord(out, &back));
    EXPECT_EQ(HistoryKeptOut, back.flags);
    EXPECT_TRUE(sameSession(call.record, back.record));
    EXPECT_STREQ("JOHN DOE", back.record.user);
    // Any one byte changed, anywhere, fails the check.
    for (std::size_t i = 0; i < kHistoryRecordSize; ++i) {
        unsigned char bad[kHistoryRecordSize];
        std::memcpy(bad, out, sizeof bad);
        bad[i] ^= 0x01;
        EXPECT_FALSE(decodeHistoryRecord(bad, &back)) << "byte " << i;
    }
    unsigned char zeros[kHistoryRecordSize] = {};
    EXPECT_FALSE(decodeHistoryRecord(zeros, &back)) << "a lost write reads as zeros";
}

TEST(HistoryFormat, CutShortAtEverySize) {
    const std::vector<unsigned char> whole = historyOf(3);
    for (std::size_t size = 0; size <= whole.size(); ++size) {
        SCOPED_TRACE("size " + std::to_string(size));
        HistoryVerdict v = checkHistory(whole.data(), size);
        if (size < kHistoryHeaderSize) {
            EXPECT_EQ(HistoryState::Empty, v.state) << "a header cut short holds nothing yet";
            continue;
        }
        ASSERT_EQ(HistoryState::Sound, v.state);
        EXPECT_EQ((size - kHistoryHeaderSize) / kHistoryRecordSize, v.soundRecords);
        EXPECT_EQ((size - kHistoryHeaderSize) % kHistoryRecordSize != 0, v.tornTail);
    }
}

// Records 0 to n - 1 damaged or not as marks says ('x' fails its check,
// '.' is sound), then tail extra bytes.
std::vector<unsigned char> historyMarked(const std::string& marks, std::size_t tail = 0) {
    std::vector<unsigned char> bytes = historyOf(static_cast<int>(marks.size()));
    for (std::size_t i = 0; i < marks.size(); ++i)
        if (marks[i] == 'x') bytes[historyRecordOffset(i) + 40] ^= 0x10;
    bytes.insert(bytes.end(), tail, 0x5A);
    return bytes;
}

// A record that fails its check is torn tail when nothing sound follows it,
// and damage when something does: skipped, counted, and listed by where it
// lies.
TEST(HistoryFormat, DamageIsNotATornTail) {
    struct Case {
        const char* marks;
        std::size_t tail;  // bytes after the last record
        std::uint64_t sound, soundEnd, damaged, runs;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> listed;
        bool torn;
    } cases[] = {
        {"....", 0, 4, 4, 0, 0, {}, false},
        {"....", 70, 4, 4, 0, 0, {}, true},
        {"...x", 0, 3, 3, 0, 0, {}, true},
        {"xxxx", 0, 0, 0, 0, 0, {}, true},
        {"x...", 0, 3, 4, 1, 1, {{0, 1}}, false},
        {".x..", 0, 3, 4, 1, 1, {{1, 1}}, false},
        {".xx.x", 70, 2, 4, 2, 1, {{1, 2}}, true},
        {"x.x.x.x.x.x.", 0, 6, 12, 6, 6, {{0, 1}, {2, 1}, {4, 1}, {6, 1}}, false},
        // A lost write in the middle reads as zeros: damage too.
        {".z..", 0, 3, 4, 1, 1, {{1, 1}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.marks) + " and " + std::to_string(c.tail) + " bytes");
        std::vector<unsigned char> bytes = historyMarked(c.marks, c.tail);
        for (std::size_t i = 0; c.marks[i]; ++i)
            if (c.marks[i] == 'z')
                std::memset(bytes.data() + historyRecordOffset(i), 0, kHistoryRecordSize);
        HistoryVerdict v = checkHistory(bytes.data(), bytes.size());
        ASSERT_EQ(HistoryState::Sound, v.state);
        EXPECT_EQ(c.sound, v.soundRecords);
        EXPECT_EQ(c.soundEnd, v.soundEnd);
        EXPECT_EQ(c.damaged, v.damagedRecords);
        EXPECT_EQ(c.runs, v.damageRuns);
        std::vector<std::pair<std::uint64_t, std::uint64_t>> listed;
        for (const HistoryDamage& d : v.damage) listed.emplace_back(d.first, d.count);
        EXPECT_EQ(c.listed, listed);
        EXPECT_EQ(c.torn, v.tornTail);
        EXPECT_EQ(bytes.size() - historyRecordOffset(c.soundEnd), v.tornBytes);
    }
}

TEST(HistoryFormat, DamageInWords) {
    HistoryVerdict v = checkHistory(historyMarked(".x..").data(), historyOf(4).size());
    EXPECT_EQ("record 1 (bytes 156 to 295)", damageText(v));
    std::vector<unsigned char> many = historyMarked("xx.x.x.x.x.");
    v = checkHistory(many.data(), many.size());
    EXPECT_EQ(
        "records 0 to 1 (bytes 16 to 295), record 3 (bytes 436 to 575), record 5 (bytes 716 to "
        "855), record 7 (bytes 996 to 1135) and 1 more run",
        damageText(v));
    EXPECT_EQ("", damageText(checkHistory(historyOf(2).data(), historyOf(2).size())));
}

// A reader in parts tallies each and joins them in order: the verdict is the
// one the whole file gets, wherever the parts are cut, runs of damage across
// a cut and the torn tail included.
TEST(HistoryFormat, PartsJoinedAsTheWhole) {
    const std::string patterns[] = {"....x..xxx.x..xx", "xxxxx.....xxxxx.", "x..............x",
                                    "xxxxxxxxxxxxxxxx", "..x.x.x.x.x.x.x."};
    for (const std::string& marks : patterns) {
        const std::vector<unsigned char> bytes = historyMarked(marks, 9);
        const HistoryVerdict whole = checkHistory(bytes.data(), bytes.size());
        const unsigned char* records = bytes.data() + kHistoryHeaderSize;
        for (std::size_t a = 0; a <= marks.size(); ++a)
            for (std::size_t b = a; b <= marks.size(); ++b) {
                SCOPED_TRACE(marks + " cut at " + std::to_string(a) + " and " + std::to_string(b));
                RecordTally all = startTally(0);
                std::vector<std::size_t> handed;
                const std::size_t cuts[] = {0, a, b, marks.size()};
                for (std::size_t k = 0; k + 1 < 4; ++k) {
                    RecordTally part = startTally(cuts[k]);
                    tallyRecords(part, records + cuts[k] * kHistoryRecordSize,
                                 cuts[k + 1] - cuts[k], [&](std::size_t at, std::size_t n) {
                                     for (std::size_t i = 0; i < n; ++i)
                                         handed.push_back(cuts[k] + at + i);
                                 });
                    joinTally(all, part);
                }
                HistoryVerdict v = verdictOf(all, bytes.size());
                EXPECT_EQ(whole.soundRecords, v.soundRecords);
                EXPECT_EQ(whole.soundEnd, v.soundEnd);
                EXPECT_EQ(whole.damagedRecords, v.damagedRecords);
                EXPECT_EQ(whole.damageRuns, v.damageRuns);
                EXPECT_EQ(damageText(whole), damageText(v));
                EXPECT_EQ(whole.tornBytes, v.tornBytes);
                std::vector<std::size_t> sound;
                for (std::size_t i = 0; i < marks.size(); ++i)
                    if (marks[i] == '.') sound.push_back(i);
                EXPECT_EQ(sound, handed) << "the sound records, each once, in order";
            }
    }
}

// Records are checked three at a time, and the rest one by one: a change
// to any byte of any record, wherever it falls among the three, is found,
// as damage or, in the last record, as the torn tail.
TEST(HistoryFormat, EveryByteOfEveryRecordIsChecked) {
    const std::vector<unsigned char> whole = historyOf(10);
    for (std::size_t record = 0; record < 10; ++record) {
        for (std::size_t byte = 0; byte < kHistoryRecordSize; ++byte) {
            std::vector<unsigned char> bytes = whole;
            bytes[historyRecordOffset(record) + byte] ^= 0x01;
            HistoryVerdict v = checkHistory(bytes.data(), bytes.size());
            ASSERT_EQ(9u, v.soundRecords) << "record " << record << ", byte " << byte;
            if (record == 9) {
                ASSERT_TRUE(v.tornTail);
                ASSERT_EQ(0u, v.damagedRecords);
            } else {
                ASSERT_EQ(1u, v.damagedRecords) << "record " << record << ", byte " << byte;
                ASSERT_EQ(record, v.damage.at(0).first);
                ASSERT_FALSE(v.tornTail);
            }
        }
    }
    EXPECT_EQ(10u, checkHistory(whole.data(), whole.size()).soundRecords);
}

TEST(HistoryFormat, NotAHistory) {
    std::vector<unsigned char> stats(200, 0);  // say, a statistics file named wrongly
    EXPECT_EQ(HistoryState::Damaged, checkHistory(stats.data(), stats.size()).state);
    const std::string text = "hello";
    EXPECT_EQ(HistoryState::Damaged,
              checkHistory(reinterpret_cast<const unsigned char*>(text.data()), text.size()).state);
}

TEST(HistoryFormat, SameSessionIsWhereItStandsInItsLog) {
    HistoryCall a = sampleCall(2, 300);
    HistoryCall b = a;
    b.record.downloadBytes = 12345;  // a received file gone since: still the same session
    b.record.noShow = 4;             // a list changed since
    EXPECT_TRUE(sameSession(a.record, b.record));
    struct Change {
        const char* what;
        void (*apply)(CallRecord&);
    } changes[] = {
        {"node", [](CallRecord& r) { r.node = 3; }},
        {"type", [](CallRecord& r) { r.type = MailRun; }},
        {"start date", [](CallRecord& r) { r.startDate = 241102; }},
        {"start time", [](CallRecord& r) { r.startTime += 1; }},
        {"end date", [](CallRecord& r) { r.endDate = 241102; }},
        {"end time", [](CallRecord& r) { r.endTime += 1; }},
        {"log start", [](CallRecord& r) { r.logStart += 64; }},
        {"log end", [](CallRecord& r) { r.logEnd += 64; }},
    };
    // The rule on stored bytes agrees, a ring slot's or a history record's.
    auto bytesOf = [](const CallRecord& r) {
        std::vector<unsigned char> out(kCallRecordSize);
        encodeCallRecord(r, out.data());
        return out;
    };
    EXPECT_TRUE(sameStoredSession(bytesOf(a.record).data(), bytesOf(b.record).data()));
    for (const Change& c : changes) {
        CallRecord other = a.record;
        c.apply(other);
        EXPECT_FALSE(sameSession(a.record, other)) << c.what;
        EXPECT_FALSE(sameStoredSession(bytesOf(a.record).data(), bytesOf(other).data())) << c.what;
    }
    unsigned char fromBytes[kHistoryRecordSize], fromCall[kHistoryRecordSize];
    encodeHistoryRecordFrom(bytesOf(a.record).data(), HistoryKeptOut, fromBytes);
    a.flags = HistoryKeptOut;
    encodeHistoryRecord(a, fromCall);
    EXPECT_EQ(0, std::memcmp(fromBytes, fromCall, kHistoryRecordSize));
}

// The ends of records ordered across months, years and the century the
// two-digit year turns in; an end that is no date orders nowhere.
TEST(HistoryFormatTest, EndOrderFollowsTheCalendar) {
    struct Case {
        std::int32_t date;  // YY * 10000 + DD * 100 + MM, as a log line gives it
        std::int32_t time;
    };
    const Case ordered[] = {{690101, 0}, {993112, 1439}, {101, 0},    {243101, 5}, {240102, 0},
                            {240102, 1}, {243112, 600},  {250101, 0}, {680101, 0}};
    std::int64_t last = -1;
    for (const Case& c : ordered) {
        HistoryCall call = sampleCall(1, 60);
        call.record.endDate = c.date;
        call.record.endTime = c.time;
        SCOPED_TRACE(std::to_string(c.date) + " " + std::to_string(c.time));
        const std::int64_t end = endOrder(call.record);
        EXPECT_GT(end, last);
        unsigned char bytes[kCallRecordSize];
        encodeCallRecord(call.record, bytes);
        EXPECT_EQ(end, endOrder(bytes));
        last = end;
    }
    for (const Case& c : {Case{241300, 0}, Case{240013, 0}, Case{243201, 0}, Case{240101, 1440},
                          Case{-1, 0}, Case{1000000, 0}}) {
        HistoryCall call = sampleCall(1, 60);
        call.record.endDate = c.date;
        call.record.endTime = c.time;
        EXPECT_EQ(-1, endOrder(call.record)) << c.date << " " << c.time;
    }
}

// A call is found by the same-session fields alone, as bytes or decoded;
// one that differs in any of them is not.
TEST(HistoryFormatTest, RingSessionsFindTheSameSession) {
    std::vector<HistoryCall> calls;
    std::vector<unsigned char> bytes(kCallRecordSize * 5);
    std::vector<const unsigned char*> ring;
    for (int i = 0; i < 5; ++i) {
        calls.push_back(sampleCall(1 + i % 2, 100 + 20 * i));
        encodeCallRecord(calls.back().record, bytes.data() + kCallRecordSize * i);
        ring.push_back(bytes.data() + kCallRecordSize * i);
    }
    RingSessions sessions = indexSessions(ring);
    EXPECT_EQ(endOrder(calls[0].record), sessions.firstEnd);
    EXPECT_EQ(endOrder(calls[4].record), sessions.lastEnd);
    for (int i = 0; i < 5; ++i) {
        CallRecord other = calls[static_cast<std::size_t>(i)].record;
        other.downloads = 9;  // counts may differ between two reads of one session
        std::strcpy(other.user, "SOMEONE ELSE");
        EXPECT_EQ(i, findSession(sessions, other));
        unsigned char out[kCallRecordSize];
        encodeCallRecord(other, out);
        EXPECT_EQ(i, findSession(sessions, out));
    }
    auto changed = [&](auto change) {
        CallRecord r = calls[2].record;
        change(r);
        return findSession(sessions, r);
    };
    EXPECT_EQ(-1, changed([](CallRecord& r) { r.node = 7; }));
    EXPECT_EQ(-1, changed([](CallRecord& r) { r.type = SlipLink; }));
    EXPECT_EQ(-1, changed([](CallRecord& r) { r.startTime += 1; }));
    EXPECT_EQ(-1, changed([](CallRecord& r) { r.endDate = 241003; }));
    EXPECT_EQ(-1, changed([](CallRecord& r) { r.logStart += 64; }));
    EXPECT_EQ(-1, changed([](CallRecord& r) { r.logEnd += 64; }));

    // A list that holds one session twice names its first place for both.
    ring.push_back(bytes.data() + kCallRecordSize * 3);
    RingSessions twice = indexSessions(ring);
    ASSERT_EQ(6u, twice.first.size());
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(i, twice.first[i]);
    EXPECT_EQ(3u, twice.first[5]);
    EXPECT_EQ(3, findSession(twice, calls[3].record));
}

}  // namespace
