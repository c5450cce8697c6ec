// The history through faults: a run ended at each of its writes and syncs,
// and a run whose each write in turn is refused as on a full disk.  After
// the run that was cut and the runs that follow it, the history holds every
// session the ring stored exactly once, in order, and a session kept out of
// the ring at most once.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "stats/history_format.h"
#include "support/caller_sessions.h"
#include "support/history_board.h"
#include "support/node.h"
#include "support/stats_bytes.h"
#include "support/test_util.h"

namespace {

const char* const kStatsName = "callerlg.dat";

#define REQUIRE_FAKETIME() \
    if (!tb::fileExists(tb::kFaketimeBinary)) GTEST_SKIP() << "faketime is not installed"

// The history holds the ring's calls and nothing else kept in the ring, in
// ring order, each once; no session twice at all.
void expectExactlyOnce(const tb::Node& board, int keptOutSessions) {
    std::string bytes = board.read(kHistoryFileName);
    std::vector<HistoryCall> history = tb::historyCalls(bytes);
    for (std::size_t i = 0; i < history.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_FALSE(sameSession(history[i].record, history[j].record))
                << "record " << i << " repeats record " << j;
    int keptOut = 0;
    std::vector<std::string> kept = tb::ringKeptCalls(history, &keptOut);
    EXPECT_EQ(tb::ringCalls(board.read(kStatsName)), kept);
    EXPECT_LE(keptOut, keptOutSessions);
    EXPECT_EQ(
        HistoryState::Sound,
        checkHistory(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()).state);
}

struct Scenario {
    const char* what;
    const char* variable;  // TB_CRASH_AT or TB_FAIL_AT
    bool keptOut;          // the session cut is kept out of the ring
};

const Scenario kScenarios[] = {
    {"killed, a stored call", "TB_CRASH_AT", false},
    {"killed, a call kept out of the ring", "TB_CRASH_AT", true},
    {"disk full, a stored call", "TB_FAIL_AT", false},
    {"disk full, a call kept out of the ring", "TB_FAIL_AT", true},
};

TEST(FaultHistoryTest, EachWriteCutOrRefused) {
    REQUIRE_FAKETIME();
    std::vector<tb::BoardCall> calls = tb::boardCalls(2, 3, 1);
    for (const Scenario& s : kScenarios) {
        SCOPED_TRACE(s.what);
        int cuts = 0;
        for (int n = 1;; ++n) {
            ASSERT_LT(n, 40) << "the run never got through";
            SCOPED_TRACE(std::string(s.variable) + "=" + std::to_string(n));
            tb::Node board;
            tb::writeFile(board.workFile("noshow.1"), "KEPT OUT\r\n");
            ASSERT_EQ(0, board.view({"--history-init"}).status);
            tb::BoardLogs logs;
            for (int i = 0; i < 3; ++i) {
                logs.add(board, calls[static_cast<std::size_t>(i)]);
                ASSERT_EQ(0, tb::runAtEnd(board, calls[static_cast<std::size_t>(i)]).status);
            }
            tb::BoardCall cut = calls[3];
            if (s.keptOut) cut.user = "KEPT OUT";
            logs.add(board, cut);
            tb::RunResult r = tb::runAtEnd(
                board, cut, {tb::kFaultHooks, std::string(s.variable) + "=" + std::to_string(n)});
            if (r.status == 0 && (r.out.find("History ") == std::string::npos ||
                                  std::string(s.variable) == "TB_CRASH_AT")) {
                expectExactlyOnce(board, 1);
                break;  // past the run's last write
            }
            ++cuts;
            // A refused history write changes nothing of the run but its line.
            if (r.status == 0) {
                EXPECT_EQ(1, tb::countOf(r.out, "History callhist.dat not written: ")) << r.out;
            }
            // The same session again (a node's rerun), then the next call.
            tb::runAtEnd(board, cut);
            logs.add(board, calls[4]);
            tb::RunResult next = tb::runAtEnd(board, calls[4]);
            EXPECT_EQ(0, next.status) << next.out;
            expectExactlyOnce(board, 1);
            if (HasFailure()) return;
        }
        EXPECT_GE(cuts, 4);
        RecordProperty(std::string("cuts, ") + s.what, cuts);
    }
}

// How many records of the history are the session of user.
int heldOf(const tb::Node& board, const std::string& user) {
    int n = 0;
    for (const HistoryCall& call : tb::historyCalls(board.read(kHistoryFileName)))
        n += user == call.record.user ? 1 : 0;
    return n;
}

// A session kept out of the ring has no record but its history record: cut
// or refused at each write and sync of its run, it is counted only when the
// history holds it, and held at most once.  A refused write leaves both
// files as they were and the session not stored (status 6), with a line
// that promises nothing; the same session run again is then counted and
// held once.
TEST(FaultHistoryTest, AKeptOutSessionIsCountedOnlyWhenHeld) {
    REQUIRE_FAKETIME();
    std::vector<tb::BoardCall> calls = tb::boardCalls(2, 2, 1);
    for (const char* variable : {"TB_CRASH_AT", "TB_FAIL_AT"}) {
        int cuts = 0;
        for (int n = 1;; ++n) {
            ASSERT_LT(n, 40) << "the run never got through";
            SCOPED_TRACE(std::string(variable) + "=" + std::to_string(n));
            tb::Node board;
            tb::writeFile(board.workFile("noshow.1"), "KEPT OUT\r\n");
            ASSERT_EQ(0, board.view({"--history-init"}).status);
            tb::BoardLogs logs;
            for (int i = 0; i < 2; ++i) {
                logs.add(board, calls[static_cast<std::size_t>(i)]);
                ASSERT_EQ(0, tb::runAtEnd(board, calls[static_cast<std::size_t>(i)]).status);
            }
            tb::BoardCall kept = calls[2];
            kept.user = "KEPT OUT";
            logs.add(board, kept);
            const std::string stats = board.read(kStatsName);
            const std::string history = board.read(kHistoryFileName);
            tb::RunResult r = tb::runAtEnd(
                board, kept, {tb::kFaultHooks, std::string(variable) + "=" + std::to_string(n)});
            const bool counted = board.read(kStatsName) != stats;
            EXPECT_LE(heldOf(board, "KEPT OUT"), 1);
            if (counted) {
                EXPECT_EQ(1, heldOf(board, "KEPT OUT")) << "counted, not held";
            }
            EXPECT_EQ(std::string::npos, r.out.find("brings it up to date")) << r.out;
            if (r.status == 0) {
                EXPECT_TRUE(counted);
                EXPECT_EQ(std::string::npos, r.out.find("History ")) << r.out;
                break;  // past the run's last write
            }
            ++cuts;
            if (r.status == 6) {
                EXPECT_FALSE(counted);
                EXPECT_EQ(history, board.read(kHistoryFileName));
            }
            if (r.out.find("History callhist.dat not written: ") != std::string::npos) {
                EXPECT_EQ(6, r.status) << r.out;
                EXPECT_EQ(1, tb::countOf(r.out,
                                         "; session not stored: kept out of the ring, it "
                                         "has no other record\n"))
                    << r.out;
            }
            // The same session again, as a node's rerun.
            tb::RunResult again = tb::runAtEnd(board, kept);
            const bool countedAgain = board.read(kStatsName) != stats;
            EXPECT_LE(heldOf(board, "KEPT OUT"), 1);
            if (countedAgain) {
                EXPECT_EQ(1, heldOf(board, "KEPT OUT")) << "counted, not held";
            }
            if (std::string(variable) == "TB_FAIL_AT") {
                EXPECT_EQ(0, again.status) << again.out;
                EXPECT_TRUE(countedAgain);
            }
            if (HasFailure()) return;
        }
        EXPECT_GE(cuts, 3);
        RecordProperty(std::string("cuts of a kept-out session, ") + variable, cuts);
    }
}

}  // namespace
