// Power cuts with a history, replayed as tests/fault_powercut_test.cpp
// replays them for the statistics file: every state a power cut can leave at
// every recorded call of the runs (unsynced writes lost, kept or torn at
// 512-byte sectors; unsynced names lost).  On each state:
//  - the history is empty or sound, never damaged, and holds no session twice;
//  - after the same runs again and one more call, it holds every call the
//    ring stored exactly once, in ring order, and a session kept out of the
//    ring at most once;
//  - after the last run, it holds at least the records up to the last
//    multiple of 64 its runs reached: those are synced, so a power cut
//    takes only the newest calls, which the ring still holds.
#include "fault_node.h"

#include <map>
#include <set>

#include "stats/history_format.h"
#include "support/history_board.h"
#include "support/power_cut.h"
#include "support/stats_bytes.h"

namespace {

using tb::Node;

struct Session {
    int node;
    std::string user;
    int minute;
};

void writeLog(const Node& node, const Session& s) {
    std::vector<std::string> lines = {"*"};
    for (const std::string& line : fault::sessionLines(s.user, s.minute)) lines.push_back(line);
    node.writeCallerLog(s.node, lines);
}

tb::RunOptions tracedRun(const Node& node, const Session& s, const std::string& cwd,
                         const std::vector<std::string>& env = {}) {
    tb::RunOptions o = node.options(s.node, {}, env);
    o.cwd = cwd;
    o.program = TALLYBACK_BIN_TRACED;
    return o;
}

const unsigned char* bytesOf(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

void expectNoRepeat(const std::vector<HistoryCall>& history) {
    for (std::size_t i = 0; i < history.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_FALSE(sameSession(history[i].record, history[j].record))
                << history[i].record.user << " twice";
}

void checkState(const Node& node, const std::vector<Session>& recorded,
                const std::map<std::string, std::string>& state, int keptOutSessions) {
    tb::ScopedTempDir dir;
    for (const auto& [name, bytes] : state) tb::writeFile(dir.file(name), bytes);
    std::string history = tb::readFile(dir.file(kHistoryFileName));
    ASSERT_TRUE(tb::fileExists(dir.file(kHistoryFileName))) << "the history was lost";
    EXPECT_NE(HistoryState::Damaged, checkHistory(bytesOf(history), history.size()).state);
    expectNoRepeat(tb::historyCalls(history));

    for (const Session& s : recorded) tb::runProgram(tracedRun(node, s, dir.path));
    Session next{3, "CALLER 3", 700};
    writeLog(node, next);
    tb::RunResult r = tb::runProgram(tracedRun(node, next, dir.path));
    EXPECT_EQ(0, r.status) << r.out;

    history = tb::readFile(dir.file(kHistoryFileName));
    std::vector<HistoryCall> calls = tb::historyCalls(history);
    expectNoRepeat(calls);
    int keptOut = 0;
    std::vector<std::string> kept = tb::ringKeptCalls(calls, &keptOut);
    EXPECT_EQ(tb::ringCalls(tb::readFile(dir.file(fault::kStatsName))), kept)
        << "the history is not the ring's calls, each once";
    EXPECT_LE(keptOut, keptOutSessions);
    EXPECT_EQ(history.size(), historyRecordOffset(calls.size())) << "a torn tail was left";
}

struct Scenario {
    const char* what;
    std::vector<Session> earlier;
    std::vector<Session> recorded;
    std::string keptOutUser;       // on no-show list 1
    bool historyFromStart = true;  // --history-init before the earlier runs
    std::size_t durable = 0;       // records every state after the last run holds
};

void replay(const Scenario& sc, int* states) {
    Node node;
    if (!sc.keptOutUser.empty()) tb::writeFile(node.workFile("noshow.1"), sc.keptOutUser + "\r\n");
    if (sc.historyFromStart) {
        ASSERT_EQ(0, node.view({"--history-init"}).status);
    }
    for (const Session& s : sc.earlier) {
        writeLog(node, s);
        ASSERT_EQ(0, node.run(s.node).status);
    }
    if (!sc.historyFromStart) {
        ASSERT_EQ(0, node.view({"--history-init"}).status);
    }
    tb::DiskModel disk;
#ifdef _WIN32
    disk.tearEvery = 16384;  // as in fault_powercut_test.cpp: Windows names new files at once
#endif
    disk.start(node.work);
    std::string record = node.root.file("record");
    for (const Session& s : sc.recorded) {
        writeLog(node, s);
        tb::RunResult r = tb::runProgram(tracedRun(node, s, node.work, {"TB_RECORD=" + record}));
        ASSERT_EQ(0, r.status) << r.out;
    }
    std::vector<tb::Call> calls = tb::readRecord(record);
    ASSERT_FALSE(calls.empty());
    int keptOut = 0;
    for (const Session& s : sc.recorded) keptOut += s.user == sc.keptOutUser ? 1 : 0;
    std::set<std::map<std::string, std::string>> seen;
    for (std::size_t cut = 0; cut <= calls.size(); ++cut) {
        if (cut > 0) disk.step(calls[cut - 1]);
        for (const auto& state : disk.states()) {
            if (cut == calls.size() && state.count(kHistoryFileName) > 0) {
                EXPECT_LE(sc.durable, tb::historyCalls(state.at(kHistoryFileName)).size())
                    << "a power cut after the last run took synced records";
            }
            if (!seen.insert(state).second) continue;
            ++*states;
            SCOPED_TRACE("after call " + std::to_string(cut) + " of " +
                         std::to_string(calls.size()));
            checkState(node, sc.recorded, state, keptOut);
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// 62 calls on two nodes, in the history: the runs after them pass its 64th
// record.
std::vector<Session> sixtyTwoCalls() {
    std::vector<Session> calls;
    for (int i = 0; i < 62; ++i)
        calls.push_back({1 + i % 2, "EARLY " + std::to_string(i), 100 + 3 * i});
    return calls;
}

TEST(FaultPowerCutHistoryTest, EveryStateAPowerCutCanLeave) {
    const Scenario scenarios[] = {
        {"the first run of a board", {}, {{1, "CALLER 1", 600}}, "", true},
        {"two nodes one after the other",
         {{1, "CALLER 0", 500}},
         {{1, "CALLER 1", 600}, {2, "CALLER 2", 610}},
         "",
         true},
        {"a session kept out of the ring",
         {{1, "CALLER 0", 500}},
         {{2, "KEPT OUT", 600}, {1, "CALLER 1", 610}},
         "KEPT OUT",
         true},
        {"a history begun on a board with calls: the ring taken in",
         {{1, "CALLER 0", 500}, {2, "CALLER 9", 505}},
         {{1, "CALLER 1", 600}},
         "",
         false},
        {"the runs that pass the history's 64th record",
         sixtyTwoCalls(),
         {{1, "CALLER 1", 600}, {2, "CALLER 2", 610}, {1, "CALLER 4", 620}},
         "",
         true,
         64},
    };
    for (const Scenario& sc : scenarios) {
        SCOPED_TRACE(sc.what);
        int states = 0;
        replay(sc, &states);
        std::printf("%s: %d distinct states\n", sc.what, states);
        if (HasFailure()) return;
    }
}

}  // namespace
