// A damaged history in runs of the real programs: a flipped bit at its
// head, in its middle and near its end (more than a ring of sound records
// after it), then every view, --check, a run, --rebuild and an import.  A
// damaged record is skipped and said; no sound record is ever lost; only a
// torn tail, or damage whose sound records after it the ring gives back,
// is cut off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "stats/history_append.h"
#include "stats/history_format.h"
#include "stats/history_tail.h"
#include "support/caller_sessions.h"
#include "support/history_board.h"
#include "support/node.h"
#include "support/test_util.h"

namespace {

// Older calls from old logs, of 2023, one a minute from 2023-01-01 on.
std::string olderRecords(std::size_t count) { return tb::importedRecords(count, "OLD", 230101, 2); }

const char* const kStatsName = "callerlg.dat";

#define REQUIRE_FAKETIME() \
    if (!tb::fileExists(tb::kFaketimeBinary)) GTEST_SKIP() << "faketime is not installed"

// Every view of the board made at one fixed time.
tb::RunResult viewAt(const tb::Node& board, const std::vector<std::string>& args) {
    return board.view(args, {tb::kFaketimeBinary, "-f", "@2024-02-01 12:00:00"});
}

// The history's sound records as their bytes, in order.
std::vector<std::string> soundRecords(const std::string& history) {
    std::vector<std::string> sound;
    for (const HistoryCall& call : tb::historyCalls(history))
        sound.push_back(tb::historyRecordBytes(call));
    return sound;
}

// "record 7 (bytes 996 to 1135)"
std::string recordWords(std::uint64_t index) {
    return "record " + std::to_string(index) + " (bytes " +
           std::to_string(historyRecordOffset(index)) + " to " +
           std::to_string(historyRecordOffset(index + 1) - 1) + ")";
}

// A board of two nodes whose history holds older calls from old logs and
// then the calls its runs stored, with the calls after them still to come.
struct DamagedBoard {
    tb::Node board;
    tb::BoardLogs logs;
    std::vector<tb::BoardCall> calls = tb::boardCalls(2, 14, 1);
    std::size_t ran = 0;  // the calls run so far
    std::size_t records = 0;

    explicit DamagedBoard(std::size_t older, std::size_t runs) {
        tb::writeFile(board.workFile("noshow.1"), "KEPT OUT\r\n");
        EXPECT_EQ(0, board.view({"--history-init"}).status);
        while (ran < runs) runNext();
        std::string history = board.read(kHistoryFileName);
        history.insert(kHistoryHeaderSize, olderRecords(older));
        tb::writeFile(board.workFile(kHistoryFileName), history);
        records = older + runs;
    }
    tb::RunResult runNext() {
        logs.add(board, calls[ran]);
        tb::RunResult r = tb::runAtEnd(board, calls[ran++]);
        EXPECT_EQ(0, r.status) << r.out;
        return r;
    }
    // Flips a bit of record index's user name: its checksum fails.
    void damage(std::size_t index) {
        std::string history = board.read(kHistoryFileName);
        history[historyRecordOffset(index) + 40] ^= 0x10;
        tb::writeFile(board.workFile(kHistoryFileName), history);
    }
};

const std::vector<std::vector<std::string>> kViews = {
    {},
    {"--months"},
    {"--years"},
    {"--days"},
    {"--hours"},
    {"--nodes"},
    {"--top", "5"},
    {"--csv"},
    {"--json"},
    {"--sessions", "--last", "5"},
    {"--html", "--last", "30"},
    {"--user", "OLD 7"},
};

TEST(HistoryDamageTest, AFlippedBitAnywhereLosesOnlyItsRecord) {
    REQUIRE_FAKETIME();
    constexpr std::size_t kOlder = 3000, kRuns = 20;
    struct Case {
        const char* what;
        std::size_t at;
    } cases[] = {
        {"at the head", 0},
        {"in the middle", 1500},
        {"near the end, more than a ring after it", kOlder + kRuns - 1200},
    };
    // The views of the sound history, less the one record: the same board
    // with that record left out by hand.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DamagedBoard sound(kOlder, kRuns);
        std::string bytes = sound.board.read(kHistoryFileName);
        const std::string lost = bytes.substr(historyRecordOffset(c.at), kHistoryRecordSize);
        bytes.erase(historyRecordOffset(c.at), kHistoryRecordSize);
        tb::writeFile(sound.board.workFile(kHistoryFileName), bytes);

        DamagedBoard damaged(kOlder, kRuns);
        damaged.damage(c.at);
        const std::string note = "tallyback-stats: callhist.dat: 1 damaged record skipped, " +
                                 recordWords(c.at) + "; the other " +
                                 std::to_string(damaged.records - 1) + " records are read\n";
        for (const std::vector<std::string>& view : kViews) {
            SCOPED_TRACE(view.empty() ? "overview" : view[0]);
            tb::RunResult want = viewAt(sound.board, view);
            tb::RunResult got = viewAt(damaged.board, view);
            ASSERT_EQ(0, want.status) << want.err;
            EXPECT_EQ(0, got.status) << got.err;
            EXPECT_EQ(want.out, got.out);
            // --last N of the newest calls reads the history from its end,
            // as far as they go: the damage further back is not read.  The
            // web page reads every call for its all-time figures anyway.
            const bool fromEnd = view.size() > 1 && view[1] == "--last" && view[0] != "--html";
            EXPECT_EQ(fromEnd ? want.err : note + want.err, got.err);
        }

        tb::RunResult check = viewAt(damaged.board, {"--check"});
        EXPECT_EQ(1, check.status);
        EXPECT_NE(
            check.out.find("callhist.dat: damaged: " + std::to_string(damaged.records - 1) +
                           " records read, 1 damaged record skipped: " + recordWords(c.at) + "\n"),
            std::string::npos)
            << check.out;

        // A run leaves the damaged record and every sound one where they
        // are and adds its call after them.
        const std::string before = damaged.board.read(kHistoryFileName);
        tb::RunResult run = damaged.runNext();
        EXPECT_EQ(std::string::npos, run.out.find("History ")) << run.out;
        const std::string after = damaged.board.read(kHistoryFileName);
        ASSERT_EQ(before.size() + kHistoryRecordSize, after.size());
        EXPECT_TRUE(after.compare(0, before.size(), before) == 0) << "a record was changed";
        std::vector<HistoryCall> now = tb::historyCalls(after);
        EXPECT_EQ(damaged.calls[damaged.ran - 1].user, std::string(now.back().record.user));

        tb::RunResult rebuilt = viewAt(damaged.board, {"--rebuild", "rebuilt.dat"});
        EXPECT_EQ(0, rebuilt.status) << rebuilt.err;
        EXPECT_NE(rebuilt.out.find(
                      "Left out 1 damaged record of the history: " + recordWords(c.at) + ".\n"),
                  std::string::npos)
            << rebuilt.out;

        // An import keeps every sound record and leaves the damaged one out.
        const std::vector<std::string> kept = soundRecords(after);
        damaged.logs.add(damaged.board, damaged.calls[damaged.ran]);  // logged, not run
        tb::RunResult imported =
            viewAt(damaged.board,
                   {"--import", damaged.board.callerLogOf(damaged.calls[damaged.ran].node)});
        EXPECT_EQ(0, imported.status) << imported.err;
        EXPECT_NE(imported.out.find(
                      "Left out 1 damaged record of callhist.dat: " + recordWords(c.at) + ".\n"),
                  std::string::npos)
            << imported.out;
        const std::string merged = damaged.board.read(kHistoryFileName);
        HistoryVerdict verdict =
            checkHistory(reinterpret_cast<const unsigned char*>(merged.data()), merged.size());
        EXPECT_EQ(0u, verdict.damagedRecords);
        EXPECT_FALSE(verdict.tornTail);
        std::vector<std::string> all = soundRecords(merged);
        EXPECT_EQ(kept.size() + 1, all.size());
        for (const std::string& record : kept)
            EXPECT_EQ(1, std::count(all.begin(), all.end(), record)) << "a sound record lost";
        EXPECT_EQ(0, std::count(all.begin(), all.end(), lost));
    }
}

// What a power cut leaves when it loses one run's write and keeps a later
// one's: a hole in the history's last records with the ring's calls after
// it.  The next run writes them again in their places: nothing is skipped
// from then on.
TEST(HistoryDamageTest, AHoleTheRingFillsIsWrittenAgain) {
    REQUIRE_FAKETIME();
    DamagedBoard board(0, 12);
    std::string history = board.board.read(kHistoryFileName);
    const std::string whole = history;
    std::vector<HistoryCall> calls = tb::historyCalls(history);
    std::size_t hole = calls.size() - 4;
    while (calls[hole].flags & HistoryKeptOut) --hole;  // a call the ring holds
    std::fill_n(history.begin() + static_cast<long>(historyRecordOffset(hole)), kHistoryRecordSize,
                '\0');
    tb::writeFile(board.board.workFile(kHistoryFileName), history);
    ASSERT_NE(std::string::npos, viewAt(board.board, {"--csv"}).err.find("1 damaged record"));

    tb::RunResult run = board.runNext();
    const std::string after = board.board.read(kHistoryFileName);
    ASSERT_GT(after.size(), whole.size());
    EXPECT_TRUE(after.compare(0, whole.size(), whole) == 0) << "not the history before the cut";
    HistoryVerdict verdict =
        checkHistory(reinterpret_cast<const unsigned char*>(after.data()), after.size());
    EXPECT_EQ(0u, verdict.damagedRecords);
    EXPECT_EQ(calls.size() + 1, verdict.soundRecords);
    EXPECT_EQ("", viewAt(board.board, {"--csv"}).err);
}

// Damage whose sound records after it the ring does not hold (a session
// kept out of the ring, a call from an old log) stays where it is: the run
// cuts off none of them.  The damaged call being one the ring still holds,
// the run takes it from the ring again, after the sound end, so that the
// history holds it once; an import of its log then has nothing to add and
// leaves the damage as it is.
TEST(HistoryDamageTest, DamageBeforeCallsTheRingLacksStays) {
    REQUIRE_FAKETIME();
    DamagedBoard board(0, 12);
    std::string history = board.board.read(kHistoryFileName);
    history += olderRecords(3);  // taken in from an old log after the runs
    tb::writeFile(board.board.workFile(kHistoryFileName), history);
    const CallRecord lostCall = tb::historyCalls(history)[10].record;
    board.damage(10);
    const std::string before = board.board.read(kHistoryFileName);
    board.runNext();
    const std::string after = board.board.read(kHistoryFileName);
    ASSERT_EQ(before.size() + 2 * kHistoryRecordSize, after.size());
    EXPECT_TRUE(after.compare(0, before.size(), before) == 0) << "a record was cut off";
    auto heldOnce = [&lostCall](const std::string& bytes) {
        int held = 0;
        for (const HistoryCall& call : tb::historyCalls(bytes))
            held += sameSession(call.record, lostCall) ? 1 : 0;
        return held;
    };
    EXPECT_EQ(1, heldOnce(after)) << "the damaged call is not back from the ring once";

    tb::RunResult imported =
        viewAt(board.board, {"--import", board.board.callerLogOf(lostCall.node)});
    EXPECT_EQ(0, imported.status) << imported.err;
    EXPECT_NE(imported.out.find(
                  "callhist.dat holds 1 damaged record, left as it is: " + recordWords(10) + ".\n"),
              std::string::npos)
        << imported.out;
    EXPECT_EQ(after, board.board.read(kHistoryFileName));
}

// An import that adds nothing writes nothing: the damage stays, and is said.
TEST(HistoryDamageTest, AnImportThatAddsNothingLeavesTheDamage) {
    REQUIRE_FAKETIME();
    DamagedBoard board(100, 4);
    board.damage(50);
    const std::string before = board.board.read(kHistoryFileName);
    tb::RunResult imported = viewAt(board.board, {"--import", board.board.callerLogOf(1)});
    EXPECT_EQ(0, imported.status) << imported.err;
    EXPECT_NE(imported.out.find(
                  "callhist.dat holds 1 damaged record, left as it is: " + recordWords(50) + ".\n"),
              std::string::npos)
        << imported.out;
    EXPECT_EQ(before, board.board.read(kHistoryFileName));
}

// Records that all fail their check at the end, more than any cut write
// leaves, are not taken for a torn tail: the run and the import leave the
// history as it is and say so, as --rebuild does; --check names it.
TEST(HistoryDamageTest, ALongFailingEndIsNoTornTail) {
    REQUIRE_FAKETIME();
    DamagedBoard board(100, 4);
    std::string history = board.board.read(kHistoryFileName);
    std::string failing = olderRecords(kHistoryTailRecords + 6);
    for (std::size_t i = 0; i < failing.size(); i += kHistoryRecordSize) failing[i + 40] ^= 0x10;
    history += failing;
    tb::writeFile(board.board.workFile(kHistoryFileName), history);

    tb::RunResult run = board.runNext();
    EXPECT_EQ(1, tb::countOf(run.out,
                             "History callhist.dat not written: its last 2004 records "
                             "all fail their check, more than a cut write leaves, so "
                             "none is cut off; tallyback-stats --check shows the "
                             "damage\n"))
        << run.out;
    EXPECT_EQ(history, board.board.read(kHistoryFileName));

    board.logs.add(board.board, board.calls[board.ran]);
    tb::RunResult imported =
        viewAt(board.board, {"--import", board.board.callerLogOf(board.calls[board.ran].node)});
    EXPECT_EQ(1, imported.status);
    EXPECT_EQ("tallyback-stats: the last " + std::to_string(kHistoryTailRecords + 6) +
                  " records of callhist.dat fail their check, more than a cut write leaves; an "
                  "import would drop them, so the history is left as it was (tallyback-stats "
                  "--check)\n",
              imported.err);
    EXPECT_EQ(history, board.board.read(kHistoryFileName));

    tb::RunResult rebuilt = viewAt(board.board, {"--rebuild", "rebuilt.dat"});
    EXPECT_EQ(0, rebuilt.status) << rebuilt.err;
    EXPECT_NE(rebuilt.out.find("The history ends in " + std::to_string(failing.size()) +
                               " bytes that fail their check, more than a cut write leaves: "
                               "left out, and no run cuts them off (tallyback-stats --check).\n"),
              std::string::npos)
        << rebuilt.out;

    tb::RunResult check = viewAt(board.board, {"--check"});
    EXPECT_EQ(1, check.status);
    EXPECT_NE(check.out.find("callhist.dat: damaged: 104 records read; then " +
                             std::to_string(failing.size()) +
                             " bytes that fail their check, more than a cut write leaves: no "
                             "run cuts them off\n"),
              std::string::npos)
        << check.out;
}

// --check judges the history beside the statistics file, one line after
// the file's own, and fails on damage, not on a torn tail.
TEST(HistoryDamageTest, CheckJudgesTheHistory) {
    REQUIRE_FAKETIME();
    DamagedBoard board(0, 4);
    const std::string sound = board.board.read(kHistoryFileName);
    std::remove(board.board.workFile(kHistoryFileName).c_str());
    tb::RunResult none = viewAt(board.board, {"--check"});
    ASSERT_EQ(0, none.status) << none.err;
    ASSERT_EQ(1, tb::countOf(none.out, "\n")) << "the statistics file's line alone";
    std::string damaged = sound;
    damaged[historyRecordOffset(1) + 40] ^= 0x10;
    struct Case {
        const char* what;
        std::string bytes;
        std::string line;
        int status;
    } cases[] = {
        {"sound", sound, "callhist.dat: sound: 4 records\n", 0},
        {"torn tail", sound + std::string(70, 'x'),
         "callhist.dat: sound: 4 records; a torn tail of 70 bytes, which the next run that "
         "stores a call cuts off\n",
         0},
        {"damaged", damaged,
         "callhist.dat: damaged: 3 records read, 1 damaged record skipped: record 1 (bytes 156 "
         "to 295)\n",
         1},
        {"empty", "",
         "callhist.dat: empty: no call stored yet; the next run of tallyback writes it\n", 0},
        {"not a history", "hello, world\r\n",
         "callhist.dat: not a history file, or its header is damaged\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tb::writeFile(board.board.workFile(kHistoryFileName), c.bytes);
        tb::RunResult check = viewAt(board.board, {"--check"});
        EXPECT_EQ(c.status, check.status);
        EXPECT_EQ(none.out + c.line, check.out);
        EXPECT_EQ("", check.err);
        EXPECT_EQ(c.bytes, board.board.read(kHistoryFileName)) << "--check wrote the history";
    }
}

}  // namespace
