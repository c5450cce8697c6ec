// The ring's calls in the history exactly once, whatever the order in which
// runs and imports reach it: an import held while the nodes store calls, an
// import of calls that end after the ring's newest, and a session kept out
// of the ring while the history is held.  Every run and view of a test runs
// under a fixed clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#endif

#include "stats/history_format.h"
#include "support/caller_sessions.h"
#include "support/file_holder.h"
#include "support/history_board.h"
#include "support/node.h"
#include "support/test_util.h"

namespace {

const char* const kStatsName = "callerlg.dat";

#define REQUIRE_FAKETIME() \
    if (!tb::fileExists(tb::kFaketimeBinary)) GTEST_SKIP() << "faketime is not installed"

// The viewer's clock in every test: after every call the tests make.
const std::vector<std::string> kViewClock = {tb::kFaketimeBinary, "-f", "@2024-06-01 12:00:00"};

tb::RunResult view(const tb::Node& board, const std::vector<std::string>& args) {
    return board.view(args, kViewClock);
}

std::string recordBytes(const CallRecord& record) {
    unsigned char out[kCallRecordSize];
    encodeCallRecord(record, out);
    return std::string(reinterpret_cast<const char*>(out), kCallRecordSize);
}

// How many of the history's records are the session of user.
int heldOf(const std::vector<HistoryCall>& history, const std::string& user) {
    int n = 0;
    for (const HistoryCall& call : history) n += user == call.record.user ? 1 : 0;
    return n;
}

// No session twice in the history, and every call of the ring in it.
void expectRingHeldOnce(const tb::Node& board) {
    std::vector<HistoryCall> history = tb::historyCalls(board.read(kHistoryFileName));
    std::set<std::string> sessions;
    for (const HistoryCall& call : history) {
        CallRecord key = call.record;  // the same-session fields alone
        CallRecord bare;
        bare.node = key.node;
        bare.type = key.type;
        bare.startDate = key.startDate;
        bare.startTime = key.startTime;
        bare.endDate = key.endDate;
        bare.endTime = key.endTime;
        bare.logStart = key.logStart;
        bare.logEnd = key.logEnd;
        EXPECT_TRUE(sessions.insert(recordBytes(bare)).second)
            << call.record.user << " is held twice";
    }
    std::vector<std::string> kept = tb::ringKeptCalls(history);
    std::set<std::string> held(kept.begin(), kept.end());
    for (const std::string& call : tb::ringCalls(board.read(kStatsName)))
        EXPECT_EQ(1u, held.count(call)) << "a ring call is not in the history: "
                                        << call.substr(CallRecordOffset::user, 25).c_str();
}

// The data lines of --csv that name user.
int csvLinesOf(const tb::Node& board, const std::string& user) {
    tb::RunResult r = view(board, {"--csv"});
    EXPECT_EQ(0, r.status) << r.err;
    return tb::countOf(r.out, user);
}

tb::BoardCall callOf(int node, int day, int start, const std::string& user) {
    tb::BoardCall c;
    c.node = node;
    c.day = day;
    c.start = start;
    c.length = 10;
    c.user = user;
    return c;
}

#ifndef _WIN32
// The state letter of a process in /proc (T: stopped, Z: ended), ' ' when gone.
char processState(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : ' ';
}

// Waits until the process stops at its hook or ends: true when stopped.
bool stopsAtItsHook(int pid) {
    for (int i = 0; i < 3000; ++i) {
        char state = processState(pid);
        if (state == 'T' || state == 't') return true;
        if (state == 'Z' || state == ' ') return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}
#endif

// An import of node 2's log is held at each of its writes and syncs in turn
// while node 1 stores session S; then node 2 runs session R, which the
// import brought in.  Where the import read the ring before S was stored,
// the history it leaves lacks S; the run of R must still bring S in, and
// never R a second time, and the views show each once.
TEST(HistoryCatchupTest, AnImportHeldWhileANodeStoresACall) {
    REQUIRE_FAKETIME();
#ifdef _WIN32
    GTEST_SKIP() << "the import is held by SIGSTOP";
#else
    int raced = 0;
    for (int n = 1;; ++n) {
        ASSERT_LT(n, 80) << "the import never got through";
        SCOPED_TRACE("held at write or sync " + std::to_string(n));
        tb::Node board;
        ASSERT_EQ(0, view(board, {"--history-init"}).status);
        tb::BoardLogs logs;
        const std::vector<tb::BoardCall> earlier = {callOf(1, 0, 60, "USER 1"),
                                                    callOf(2, 0, 70, "USER 2")};
        for (const tb::BoardCall& c : earlier) {
            logs.add(board, c);
            ASSERT_EQ(0, tb::runAtEnd(board, c).status);
        }
        const tb::BoardCall s = callOf(1, 1, 60, "SESSION S");
        const tb::BoardCall r = callOf(2, 1, 65, "SESSION R");
        logs.add(board, s);
        logs.add(board, r);

        tb::RunOptions o;
        o.cwd = board.work;
        o.env = {tb::kFaultHooks, "TB_STOP_AT=" + std::to_string(n)};
        o.prefix = kViewClock;
        o.program = TALLYBACK_BIN_STATS;
        o.args = {"--import", board.callerLogOf(2)};
        tb::Background import = tb::startProgram(o);
        const bool held = stopsAtItsHook(import.pid);
        bool historyHeld = false;
        if (held) {
            tb::Background node1 =
                tb::startProgram(board.options(1, {tb::kFaketimeBinary, "-f", tb::endClock(s)}));
            // Waiting for the statistics file, which the import reads: not
            // the case looked for, and the import is let go first.
            const bool waits = tb::readOutputUntil(node1, "Please wait");
            ::kill(import.pid, SIGCONT);
            EXPECT_EQ(0, tb::finishProgram(node1)) << node1.result.out;
            historyHeld = !waits && node1.result.out.find(
                                        "History callhist.dat not written: it is "
                                        "in use") != std::string::npos;
        }
        ASSERT_EQ(0, tb::finishProgram(import)) << import.result.err;
        if (!held) break;  // past the import's last write
        if (!historyHeld) continue;
        std::vector<HistoryCall> afterImport = tb::historyCalls(board.read(kHistoryFileName));
        EXPECT_EQ(1, heldOf(afterImport, "SESSION R"));
        raced += heldOf(afterImport, "SESSION S") == 0 ? 1 : 0;

        tb::RunResult ran = tb::runAtEnd(board, r);
        EXPECT_EQ(0, ran.status) << ran.out;
        std::vector<HistoryCall> history = tb::historyCalls(board.read(kHistoryFileName));
        EXPECT_EQ(1, heldOf(history, "SESSION S"));
        EXPECT_EQ(1, heldOf(history, "SESSION R"));
        EXPECT_EQ(4u, history.size());
        expectRingHeldOnce(board);
        EXPECT_EQ(1, csvLinesOf(board, "SESSION S"));
        EXPECT_EQ(1, csvLinesOf(board, "SESSION R"));
        if (HasFailure()) return;
    }
    RecordProperty("holds that raced", raced);
    EXPECT_GE(raced, 1) << "no hold of the import left the history without S";
#endif
}

// The sessions of a log of node's, 9 minutes every 15, count of them from
// day first on.
std::vector<std::string> longLog(int count, int first) {
    std::vector<std::string> lines = {"*"};
    for (int i = 0; i < count; ++i) {
        tb::BoardCall c = callOf(3, first + i / 90, (i % 90) * 15, "LATER " + std::to_string(i));
        c.length = 9;
        for (const std::string& line : tb::sessionLines(c)) lines.push_back(line);
        lines.push_back("*");
    }
    return lines;
}

// An import of more calls than a run reads back, all ending after the
// ring's newest (a node whose clock ran ahead, or a restored statistics
// file): the next run finds the ring's calls behind them and adds only its
// own; the views count every call once.
TEST(HistoryCatchupTest, AnImportOfCallsEndingAfterTheRingsNewest) {
    REQUIRE_FAKETIME();
    tb::Node board;
    ASSERT_EQ(0, view(board, {"--history-init"}).status);
    tb::BoardLogs logs;
    std::vector<tb::BoardCall> calls = tb::boardCalls(2, 2, 1);
    for (const tb::BoardCall& c : calls) {
        logs.add(board, c);
        ASSERT_EQ(0, tb::runAtEnd(board, c).status);
    }
    const int imported = 2100;
    board.writeCallerLog(3, longLog(imported, 10));
    tb::RunResult in = view(board, {"--import", board.callerLogOf(3)});
    ASSERT_EQ(0, in.status) << in.err;
    std::vector<HistoryCall> before = tb::historyCalls(board.read(kHistoryFileName));
    ASSERT_EQ(calls.size() + imported, before.size());

    tb::BoardCall next = callOf(1, 40, 100, "USER NEXT");
    logs.add(board, next);
    tb::RunResult r = tb::runAtEnd(board, next);
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("History ")) << r.out;
    std::vector<HistoryCall> history = tb::historyCalls(board.read(kHistoryFileName));
    EXPECT_EQ(before.size() + 1, history.size());
    EXPECT_EQ(std::string("USER NEXT"), history.back().record.user);
    expectRingHeldOnce(board);

    tb::RunResult csv = view(board, {"--csv"});
    ASSERT_EQ(0, csv.status) << csv.err;
    for (const tb::BoardCall& c : calls) EXPECT_EQ(1, tb::countOf(csv.out, c.user + ",")) << c.user;
    EXPECT_EQ(1, tb::countOf(csv.out, "USER NEXT"));
    EXPECT_EQ(1, tb::countOf(csv.out, "LATER 0,"));
}

// A session kept out of the ring while another program holds the history:
// the run waits for it a while, then does not count the session (it would
// have no record at all) and says so; once the history is free, the same
// session run again is counted and held once.
TEST(HistoryCatchupTest, AKeptOutSessionIsNotCountedWithoutTheHistory) {
    REQUIRE_FAKETIME();
    tb::Node board;
    tb::writeFile(board.workFile("noshow.1"), "KEPT OUT\r\n");
    ASSERT_EQ(0, view(board, {"--history-init"}).status);
    tb::BoardLogs logs;
    tb::BoardCall first = callOf(1, 0, 60, "USER 1");
    logs.add(board, first);
    ASSERT_EQ(0, tb::runAtEnd(board, first).status);
    tb::BoardCall kept = callOf(2, 0, 80, "KEPT OUT");
    logs.add(board, kept);
    const std::string stats = board.read(kStatsName);
    const std::string history = board.read(kHistoryFileName);
    {
        tb::FileHolder holder;
        ASSERT_TRUE(holder.start(board.workFile(kHistoryFileName)));
        tb::RunResult r = tb::runAtEnd(board, kept);
        EXPECT_EQ(6, r.status) << r.out;
        EXPECT_EQ(1, tb::countOf(r.out,
                                 "History callhist.dat not written: it is in use by another "
                                 "program; session not stored: kept out of the ring, it has no "
                                 "other record\n"))
            << r.out;
        EXPECT_EQ(std::string::npos, r.out.find("brings it up to date")) << r.out;
        EXPECT_EQ(stats, board.read(kStatsName));
    }
    EXPECT_EQ(history, board.read(kHistoryFileName));
    tb::RunResult again = tb::runAtEnd(board, kept);
    EXPECT_EQ(0, again.status) << again.out;
    EXPECT_NE(stats, board.read(kStatsName));
    std::vector<HistoryCall> calls = tb::historyCalls(board.read(kHistoryFileName));
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ(1, heldOf(calls, "KEPT OUT"));
    EXPECT_EQ(HistoryKeptOut, calls[1].flags);
}

}  // namespace
