// tallyback-stats --import: old caller logs read as runs read them, merged
// into the history in the order the sessions ended, each session once.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "callerlog/log_sessions.h"
#include "stats/history_format.h"
#include "support/caller_sessions.h"
#include "support/history_board.h"
#include "support/node.h"
#include "support/test_util.h"

namespace {

const char* const kStatsName = "callerlg.dat";
// What an import that changed the history says after its report.
const char* const kUndoLines =
    "The history as it was is kept as callhist.bak: to undo this import, stop every node and\n"
    "rename callhist.bak to callhist.dat.\n";

#define REQUIRE_FAKETIME() \
    if (!tb::fileExists(tb::kFaketimeBinary)) GTEST_SKIP() << "faketime is not installed"

void prepare(const tb::Node& board) {
    tb::writeFile(board.workFile("noshow.1"), "KEPT OUT\r\n");
    ASSERT_EQ(0, board.view({"--history-init"}).status);
}

// Runs calls on board, a run after each at its end.
void runCalls(const tb::Node& board, tb::BoardLogs& logs, const std::vector<tb::BoardCall>& calls) {
    for (const tb::BoardCall& c : calls) {
        logs.add(board, c);
        tb::RunResult r = tb::runAtEnd(board, c);
        ASSERT_EQ(0, r.status) << r.out;
    }
}

std::vector<std::string> logArgs(const tb::Node& board, int nodes) {
    std::vector<std::string> args = {"--import"};
    for (int n = 1; n <= nodes; ++n) args.push_back(board.callerLogOf(n));
    return args;
}

std::string recordBytes(const HistoryCall& call) {
    unsigned char out[kCallRecordSize];
    encodeCallRecord(call.record, out);
    return std::string(reinterpret_cast<const char*>(out), kCallRecordSize);
}

// How many of calls differ from sessions, each read as a run would make its
// record and marked imported, in the same order.
std::size_t importedCallsThatDiffer(const std::vector<LogSession>& sessions,
                                    const std::vector<HistoryCall>& calls) {
    std::size_t differ = 0;
    for (std::size_t i = 0; i < calls.size() && i < sessions.size(); ++i) {
        HistoryCall want{sessions[i].state.record, HistoryImported};
        want.record.noShow = NoShowNone;
        if (recordBytes(want) != recordBytes(calls[i]) || calls[i].flags != HistoryImported)
            ++differ;
    }
    return differ;
}

// The same sessions, record for record, in the same order.
void expectSameCalls(const std::vector<HistoryCall>& ran,
                     const std::vector<HistoryCall>& imported) {
    ASSERT_EQ(ran.size(), imported.size());
    for (std::size_t i = 0; i < ran.size(); ++i) {
        SCOPED_TRACE("call " + std::to_string(i));
        EXPECT_EQ(recordBytes(ran[i]), recordBytes(imported[i]));
        EXPECT_EQ(ran[i].flags & HistoryKeptOut, imported[i].flags & HistoryKeptOut);
    }
}

// The logs of a board that ran with a history, imported into a new one: the
// same sessions as the runs stored, and the statistics file rebuilt from
// them is the runs' own, byte for byte.  A second import adds nothing.
TEST(HistoryImportTest, LogsOfRealRunsGiveTheirHistoryAndStatistics) {
    REQUIRE_FAKETIME();
    tb::Node ran, fresh;
    prepare(ran);
    prepare(fresh);
    std::vector<tb::BoardCall> calls = tb::boardCalls(3, 25, 2);
    tb::BoardLogs logs;
    runCalls(ran, logs, calls);
    // The fresh board has the ran board's logs (the same bytes, the same offsets).
    fresh.configure(ran.board + "/CALLER");

    tb::RunResult imported = fresh.view(logArgs(ran, 3), {}, {"PCBDAT=" + fresh.pcbdat});
    ASSERT_EQ(0, imported.status) << imported.err;
    const std::string n = std::to_string(calls.size());
    EXPECT_EQ("Imported 3 caller logs into callhist.dat: " + n + " sessions read, " + n +
                  " added, 0 left out (0 already held, 0 on no-show list 0, 0 unparsable, 0 "
                  "without a real end date).\n" +
                  kUndoLines,
              imported.out);
    std::vector<HistoryCall> history = tb::historyCalls(fresh.read(kHistoryFileName));
    expectSameCalls(tb::historyCalls(ran.read(kHistoryFileName)), history);
    for (const HistoryCall& call : history) EXPECT_TRUE(call.flags & HistoryImported);

    tb::RunResult rebuilt = fresh.view({"--rebuild", "rebuilt.dat"});
    ASSERT_EQ(0, rebuilt.status) << rebuilt.err;
    EXPECT_TRUE(fresh.read("rebuilt.dat") == ran.read(kStatsName)) << "the rebuilt file differs";

    const std::string before = fresh.read(kHistoryFileName);
    tb::RunResult again = fresh.view(logArgs(ran, 3));
    ASSERT_EQ(0, again.status) << again.err;
    EXPECT_NE(
        again.out.find(n + " sessions read, 0 added, " + n + " left out (" + n + " already held"),
        std::string::npos)
        << again.out;
    EXPECT_EQ(before, fresh.read(kHistoryFileName));
}

// Logs that overlap the calls the runs stored since the history began: only
// the older sessions are added, before them; later runs add no repeat.
TEST(HistoryImportTest, OverlappingTheStoredCalls) {
    REQUIRE_FAKETIME();
    tb::Node full, board;
    prepare(full);
    std::vector<tb::BoardCall> calls = tb::boardCalls(2, 20, 1);
    std::vector<tb::BoardCall> older(calls.begin(), calls.begin() + 25);
    std::vector<tb::BoardCall> newer(calls.begin() + 25, calls.begin() + 35);
    std::vector<tb::BoardCall> latest(calls.begin() + 35, calls.end());
    tb::BoardLogs fullLogs;
    runCalls(full, fullLogs, calls);

    // The board ran the older calls without a history, then began one.
    tb::writeFile(board.workFile("noshow.1"), "KEPT OUT\r\n");
    tb::BoardLogs logs;
    runCalls(board, logs, older);
    tb::RunResult init = board.view({"--history-init"});
    ASSERT_EQ(0, init.status);
    runCalls(board, logs, newer);
    // The ring's calls came in with the first run; the older kept-out
    // sessions and nothing else are missing until the import.
    tb::RunResult r = board.view(logArgs(board, 2));
    ASSERT_EQ(0, r.status) << r.err;
    runCalls(board, logs, latest);
    expectSameCalls(tb::historyCalls(full.read(kHistoryFileName)),
                    tb::historyCalls(board.read(kHistoryFileName)));
}

// Damaged sessions are read, counted as unparsable and left out; a user on
// list 0 is left out as a run leaves it; the rest goes in.
TEST(HistoryImportTest, DamagedSessionsAndListZero) {
    tb::Node board;
    prepare(board);
    tb::writeFile(board.workFile("noshow.0"), "GONE USER\r\n");
    board.writeCallerLog(
        4, {"*", "01-05-24 (10:00) (1) GOOD USER (9600) --- ANYTOWN",
            "01-05-24 (10:20) GOOD USER Off Normally", "*", "garbage that is no login line", "*",
            "01-05-24 (11:00) (1) NO LOGOFF (9600) --- ANYTOWN", "      Message Left: to ALL", "*",
            "01-05-24 (12:00) (1) GONE USER (9600) --- ANYTOWN",
            "01-05-24 (12:05) GONE USER Off Normally", "*",
            "01-05-24 (13:00) (1) KEPT OUT (9600) --- ANYTOWN",
            "01-05-24 (13:30) KEPT OUT Off Normally", "*",
            "01-05-24 (14:00) (1) UNFINISHED (9600) --- ANYTOWN"});
    tb::RunResult r =
        board.view({"--import", board.callerLogOf(4)}, {}, {"PCBDAT=" + board.pcbdat});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ(
        "Imported 1 caller log into callhist.dat: 5 sessions read, 2 added, 3 left out (0 "
        "already held, 1 on no-show list 0, 2 unparsable, 0 without a real end date).\n" +
            std::string(kUndoLines),
        r.out);
    std::vector<HistoryCall> history = tb::historyCalls(board.read(kHistoryFileName));
    ASSERT_EQ(2u, history.size());
    EXPECT_STREQ("GOOD USER", history[0].record.user);
    EXPECT_EQ(4, history[0].record.node);
    EXPECT_EQ(NoShowNone, history[0].record.noShow);
    EXPECT_EQ(HistoryImported, history[0].flags);
    EXPECT_STREQ("KEPT OUT", history[1].record.user);
    EXPECT_EQ(HistoryImported | HistoryKeptOut, history[1].flags);
}

TEST(HistoryImportTest, TheNodeFromTheNameOrGiven) {
    tb::Node board;
    prepare(board);
    const std::string log = board.boardFile("oldlog.txt");
    tb::writeFile(log, tb::callerLog({"*", "01-05-24 (10:00) (1) SOMEONE (9600) --- ANYTOWN",
                                      "01-05-24 (10:20) SOMEONE Off Normally", "*"}));
    tb::RunResult unnamed = board.view({"--import", log});
    EXPECT_EQ(2, unnamed.status);
    EXPECT_NE(unnamed.err.find("give it with --node N"), std::string::npos) << unnamed.err;
    tb::RunResult given = board.view({"--import", "--node", "7", log});
    ASSERT_EQ(0, given.status) << given.err;
    std::vector<HistoryCall> history = tb::historyCalls(board.read(kHistoryFileName));
    ASSERT_EQ(1u, history.size());
    EXPECT_EQ(7, history[0].record.node);
    tb::RunResult noHistory = tb::Node().view({"--import", "--node", "1", log});
    EXPECT_EQ(1, noHistory.status);
    EXPECT_NE(noHistory.err.find("--history-init makes one"), std::string::npos);
    EXPECT_EQ(2, board.view({"--import"}).status);
    // Options that do not go with the history's tools are usage errors.
    const std::vector<std::vector<std::string>> misuses = {
        {"--import", log, "-o", "x.txt"},
        {"--rebuild", "new.dat", "--output", "x.txt"},
        {"--history-init", "-o", "x.txt"},
        {"--node", "3", "--days"},
        {"--by", "time", "--days"},
        {"--top", "3", "--by", "size"},
        {"--import", log, "--since", "2024-01-01"}};
    for (const auto& args : misuses) {
        tb::RunResult r = board.view(args);
        EXPECT_EQ(2, r.status) << args[0] << " " << args[1] << ": " << r.err;
    }
    EXPECT_FALSE(board.has("x.txt"));
    EXPECT_FALSE(board.has("new.dat"));
}

// An import ended at each of its writes and syncs leaves the history as it
// was or as the whole import makes it, never a part; the import run again
// then completes it.
TEST(HistoryImportTest, StoppedAtEachWrite) {
    tb::Node board;
    prepare(board);
    std::vector<std::string> lines = {"*"};
    for (const tb::BoardCall& c : tb::boardCalls(1, 6, 2)) {
        for (const std::string& line : tb::sessionLines(c)) lines.push_back(line);
        lines.push_back("*");
    }
    board.writeCallerLog(1, lines);
    const std::string before = board.read(kHistoryFileName);
    std::string after;
    {
        tb::Node whole;
        prepare(whole);
        whole.writeCallerLog(1, lines);
        ASSERT_EQ(0, whole.view({"--import", whole.callerLogOf(1)}).status);
        after = whole.read(kHistoryFileName);
    }
    ASSERT_EQ(12u, tb::historyCalls(after).size());
    int cuts = 0;
    for (int n = 1;; ++n) {
        ASSERT_LT(n, 30) << "the import never got through";
        SCOPED_TRACE("ended at write or sync " + std::to_string(n));
        tb::RunOptions o;
        o.program = TALLYBACK_BIN_STATS;
        o.cwd = board.work;
        o.env = {tb::kFaultHooks, "TB_CRASH_AT=" + std::to_string(n)};
        o.args = {"--import", board.callerLogOf(1)};
        tb::RunResult r = tb::runProgram(o);
        const std::string now = board.read(kHistoryFileName);
        EXPECT_TRUE(now == before || now == after) << "a part of the import";
        if (r.status != 99) {
            EXPECT_EQ(0, r.status) << r.err;
            EXPECT_EQ(after, now);
            break;
        }
        ++cuts;
        if (now == after) break;  // cut after the new history had its name
    }
    EXPECT_GE(cuts, 2);
    tb::RunResult again = board.view({"--import", board.callerLogOf(1)});
    ASSERT_EQ(0, again.status) << again.err;
    EXPECT_EQ(after, board.read(kHistoryFileName));
}

// A log of several parts (4 MiB each), read side by side: the history holds
// every session once, in log order, record for record as one reading of the
// whole log gives it.  The same log named twice, and a copy of it, add
// nothing more.
TEST(HistoryImportTest, ALogOfManyPartsAndALogNamedTwice) {
    tb::Node board;
    prepare(board);
    std::vector<std::string> lines = {"*"};
    for (int i = 0; i < 42000; ++i) {
        const int day = i / 90, minute = (i % 90) * 15;
        const std::string user = "USER " + std::to_string(i % 50);
        lines.push_back(tb::logStamp(day, minute, true) + " (1) " + user + " (28800) --- ANYTOWN");
        for (int n = 0; n < i % 4; ++n) lines.push_back("      Message Left: to ALL");
        lines.push_back(tb::logStamp(day, minute + 9, true) + " " + user + " Off Normally");
        lines.push_back("*");
    }
    board.writeCallerLog(2, lines);
    const std::string log = tb::callerLog(lines);
    ASSERT_GT(log.size(), std::size_t{2} * 4 * 1024 * 1024);  // three parts
    std::vector<LogSession> sessions =
        logSessions(reinterpret_cast<const unsigned char*>(log.data()), log.size(), 2, 1);
    ASSERT_EQ(42000u, sessions.size());

    tb::RunResult r = board.view({"--import", board.callerLogOf(2), board.callerLogOf(2)}, {},
                                 {"PCBDAT=" + board.pcbdat});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ(
        "Imported 2 caller logs into callhist.dat: 84000 sessions read, 42000 added, "
        "42000 left out (42000 already held, 0 on no-show list 0, 0 unparsable, 0 "
        "without a real end date).\n" +
            std::string(kUndoLines),
        r.out);
    const std::string history = board.read(kHistoryFileName);
    std::vector<HistoryCall> calls = tb::historyCalls(history);
    ASSERT_EQ(sessions.size(), calls.size());
    EXPECT_EQ(0u, importedCallsThatDiffer(sessions, calls))
        << "records that differ from one reading of the whole log";

    const std::string copy = board.boardFile("copy.log");
    tb::writeFile(copy, log);
    tb::RunResult again = board.view({"--import", "--node", "2", copy});
    ASSERT_EQ(0, again.status) << again.err;
    EXPECT_NE(again.out.find("42000 sessions read, 0 added, 42000 left out (42000 already held"),
              std::string::npos)
        << again.out;
    EXPECT_TRUE(board.read(kHistoryFileName) == history);
}

// A board whose history began after its older logs were gone (each node
// began a new log half way): the ring's calls that the history does not
// hold come in from the statistics file, as the runs stored them, whether
// the logs hold them too or not, and the logs' sessions kept out of the
// ring from the logs.  The history is, byte for byte, the one a board that
// had it from its first call holds, less the older sessions kept out of the
// ring, which nothing holds any more, and with the logs' sessions flagged
// as imported.
TEST(HistoryImportTest, TheRingsCallsWhoseLogsAreGone) {
    REQUIRE_FAKETIME();
    tb::Node full, late;
    prepare(full);
    tb::writeFile(late.workFile("noshow.1"), "KEPT OUT\r\n");
    std::vector<tb::BoardCall> calls = tb::boardCalls(2, 12, 1);
    const std::vector<tb::BoardCall> older(calls.begin(), calls.begin() + 12);
    const std::vector<tb::BoardCall> newer(calls.begin() + 12, calls.end());
    std::vector<HistoryCall> olderCalls;
    for (tb::Node* board : {&full, &late}) {
        tb::BoardLogs logs;
        runCalls(*board, logs, older);
        if (board == &full) olderCalls = tb::historyCalls(full.read(kHistoryFileName));
        logs = tb::BoardLogs{};  // new logs from here on
        runCalls(*board, logs, newer);
    }
    ASSERT_EQ(0, late.view({"--history-init"}).status);
    tb::RunResult r = late.view(logArgs(late, 2), {}, {"PCBDAT=" + late.pcbdat});
    ASSERT_EQ(0, r.status) << r.err;

    std::string expected(kHistoryHeaderSize, '\0');
    encodeHistoryHeader(reinterpret_cast<unsigned char*>(expected.data()));
    std::size_t fromRing = 0, fromLogs = 0, keptOut = 0;
    for (HistoryCall call : tb::historyCalls(full.read(kHistoryFileName))) {
        const bool old =
            std::any_of(olderCalls.begin(), olderCalls.end(),
                        [&](const HistoryCall& o) { return sameSession(o.record, call.record); });
        if (old && (call.flags & HistoryKeptOut)) continue;
        // The ring's calls as the runs stored them, the logs' sessions kept
        // out of the ring from the logs.
        const bool fromLog = call.flags & HistoryKeptOut;
        if (fromLog) call.flags |= HistoryImported;
        ++(fromLog ? fromLogs : fromRing);
        keptOut += fromLog ? 1 : 0;
        unsigned char record[kHistoryRecordSize];
        encodeHistoryRecord(call, record);
        expected.append(reinterpret_cast<const char*>(record), kHistoryRecordSize);
    }
    ASSERT_GT(fromRing, 0u);
    ASSERT_GT(keptOut, 0u);
    EXPECT_TRUE(late.read(kHistoryFileName) == expected) << "the history's bytes differ";
    const std::string logs = std::to_string(newer.size());
    const std::string inRing = std::to_string(newer.size() - keptOut);
    EXPECT_EQ("Imported 2 caller logs into callhist.dat: " + logs + " sessions read, " +
                  std::to_string(fromLogs) + " added, " + inRing + " left out (" + inRing +
                  " already held, 0 on no-show list 0, 0 unparsable, 0 without a real end "
                  "date); from callerlg.dat, " +
                  std::to_string(fromRing) +
                  " of the ring's calls added (0 already held, 0 without a real end date).\n" +
                  kUndoLines,
              r.out);

    // Again: the history holds them all now.
    tb::RunResult again = late.view(logArgs(late, 2));
    ASSERT_EQ(0, again.status) << again.err;
    EXPECT_NE(again.out.find(", 0 added, " + logs + " left out"), std::string::npos) << again.out;
    EXPECT_NE(again.out.find("; from callerlg.dat, 0 of the ring's calls added (" +
                             std::to_string(fromRing) + " already held"),
              std::string::npos)
        << again.out;
    EXPECT_TRUE(late.read(kHistoryFileName) == expected) << "the second import changed it";
    // The next run finds the ring's newest call held and adds its own alone.
    tb::BoardCall next = calls.back();
    next.day += 1;
    tb::BoardLogs nextLogs;
    nextLogs.add(late, next);
    tb::RunResult run = tb::runAtEnd(late, next);
    ASSERT_EQ(0, run.status) << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("History ")) << run.out;
    EXPECT_EQ(fromRing + fromLogs + 1, tb::historyCalls(late.read(kHistoryFileName)).size());
}

// A history that holds calls but none of the ring's has fallen more than a
// ring behind: the run says so and takes the ring in after what it holds.
TEST(HistoryImportTest, AHistoryMoreThanARingBehind) {
    REQUIRE_FAKETIME();
    tb::Node board, other;
    prepare(board);
    prepare(other);
    std::vector<tb::BoardCall> calls = tb::boardCalls(2, 4, 1);
    tb::BoardLogs logs, otherLogs;
    // Another board's history stands in for one that missed every call the
    // ring still holds.
    runCalls(other, otherLogs, {calls[0]});
    runCalls(board, logs, std::vector<tb::BoardCall>(calls.begin() + 1, calls.begin() + 4));
    tb::writeFile(board.workFile(kHistoryFileName), other.read(kHistoryFileName));
    logs.add(board, calls[4]);
    tb::RunResult r = tb::runAtEnd(board, calls[4]);
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_EQ(1, tb::countOf(r.out,
                             "History callhist.dat was more than a ring behind: calls "
                             "stored before the ring's oldest are missing from it; "))
        << r.out;
    std::vector<HistoryCall> history = tb::historyCalls(board.read(kHistoryFileName));
    std::vector<std::string> ring = tb::ringCalls(board.read(kStatsName));
    std::vector<std::string> kept = tb::ringKeptCalls(history);
    ASSERT_EQ(ring.size() + 1, kept.size());
    EXPECT_TRUE(std::equal(ring.begin(), ring.end(), kept.begin() + 1));
}

}  // namespace

namespace {

// A log of sessions of 9 minutes every 15 on node's board, from day first on;
// from session setBack on, the clock stands 200 days earlier (none: -1).
// late: each session begins that many minutes later, and ends as before, so
// that two nodes' sessions end at once but are not the same session.
std::vector<std::string> longLog(int sessions, int first, int setBack, int late = 0) {
    std::vector<std::string> lines = {"*"};
    for (int i = 0; i < sessions; ++i) {
        const int day = first + i / 90 - (setBack >= 0 && i >= setBack ? 200 : 0);
        const int minute = (i % 90) * 15;
        const std::string user = "USER " + std::to_string(i % 50);
        lines.push_back(tb::logStamp(day, minute + late, true) + " (1) " + user +
                        " (28800) --- ANYTOWN");
        for (int n = 0; n < i % 4; ++n) lines.push_back("      Message Left: to ALL");
        lines.push_back(tb::logStamp(day, minute + 9, true) + " " + user + " Off Normally");
        lines.push_back("*");
    }
    return lines;
}

}  // namespace

// Two nodes' logs of several parts each, imported as they are read: the
// history holds every session of one reading of each whole log, in the
// order they ended, node 1's first on a tie; also where node 2's clock was
// set back in its second part, below calls already written by then.
TEST(HistoryImportTest, LogsOfManyPartsAbreastAndAClockSetBack) {
    struct Case {
        const char* name;
        int setBack;  // node 2's session from which its clock stands earlier
    };
    for (const Case& c : {Case{"in order", -1}, Case{"clock set back", 20000}}) {
        SCOPED_TRACE(c.name);
        tb::Node board;
        prepare(board);
        std::vector<LogSession> expected;
        for (int node = 1; node <= 2; ++node) {
            std::vector<std::string> lines =
                longLog(24000, 40, node == 2 ? c.setBack : -1, node == 2 ? 1 : 0);
            board.writeCallerLog(node, lines);
            const std::string log = tb::callerLog(lines);
            ASSERT_GT(log.size(), std::size_t{4} * 1024 * 1024);  // two parts or more
            std::vector<LogSession> sessions = logSessions(
                reinterpret_cast<const unsigned char*>(log.data()), log.size(), node, 1);
            ASSERT_EQ(24000u, sessions.size());
            expected.insert(expected.end(), sessions.begin(), sessions.end());
        }
        auto endOf = [](const LogSession& s) {
            return std::int64_t{s.state.record.endDate / 100 % 100} * 1440 +
                   std::int64_t{s.state.record.endDate % 100} * 31 * 1440 +
                   std::int64_t{s.state.record.endDate / 10000} * 372 * 1440 +
                   s.state.record.endTime;
        };
        std::stable_sort(
            expected.begin(), expected.end(),
            [&](const LogSession& a, const LogSession& b) { return endOf(a) < endOf(b); });

        tb::RunResult r = board.view(logArgs(board, 2));
        ASSERT_EQ(0, r.status) << r.err;
        EXPECT_NE(r.out.find("48000 sessions read, 48000 added, 0 left out"), std::string::npos)
            << r.out;
        std::vector<HistoryCall> calls = tb::historyCalls(board.read(kHistoryFileName));
        ASSERT_EQ(expected.size(), calls.size());
        EXPECT_EQ(0u, importedCallsThatDiffer(expected, calls))
            << "records out of the order the sessions ended";
    }
}
