// The history in runs of the real programs: a board of several nodes over
// many days, with and without the history, runs refused or cut short in
// between, the history then compared with the sessions really stored, and
// the statistics file rebuilt from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "stats/history_format.h"
#include "stats/stats_format.h"
#include "support/caller_sessions.h"
#include "support/history_board.h"
#include "support/node.h"
#include "support/stats_bytes.h"
#include "support/test_util.h"
#ifndef _WIN32
#include "support/file_holder.h"
#endif

namespace {

#ifdef _WIN32
// Another program holding the history.  Under Wine the share mode and lock
// of this process's own open keep every other process out, so the test holds
// it itself, through the platform layer.
struct HistoryHolder {
    HFILE file = 0;
    bool held = false;
    bool start(const std::string& path) {
        ULONG action = 0;
        held = DosOpen(path.c_str(), &file, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS,
                       OPEN_SHARE_DENYREADWRITE | OPEN_ACCESS_READWRITE, nullptr) == NO_ERROR;
        return held;
    }
    ~HistoryHolder() {
        if (held) DosClose(file);
    }
};
#else
using HistoryHolder = tb::FileHolder;
#endif

const char* const kStatsName = "callerlg.dat";  // no Linux file system is HPFS

#define REQUIRE_FAKETIME() \
    if (!tb::fileExists(tb::kFaketimeBinary)) GTEST_SKIP() << "faketime is not installed"

void prepare(const tb::Node& board) { tb::writeFile(board.workFile("noshow.1"), "KEPT OUT\r\n"); }

bool keptOut(const tb::BoardCall& c) { return c.user == "KEPT OUT"; }

// Every call of calls exactly once, in order, with its ring flag, and the
// ring-kept ones byte for byte as the statistics file's ring holds them.
void expectHistoryHolds(const tb::Node& board, const std::vector<tb::BoardCall>& calls) {
    std::vector<HistoryCall> history = tb::historyCalls(board.read(kHistoryFileName));
    ASSERT_EQ(calls.size(), history.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE("call " + std::to_string(i));
        EXPECT_EQ(calls[i].node, history[i].record.node);
        EXPECT_EQ(calls[i].user, history[i].record.user);
        EXPECT_EQ(keptOut(calls[i]) ? HistoryKeptOut : 0, history[i].flags);
    }
    // The ring's stored calls are the newest ring-kept ones of the history.
    std::vector<std::string> ring = tb::ringCalls(board.read(kStatsName));
    std::vector<std::string> kept = tb::ringKeptCalls(history);
    ASSERT_LE(ring.size(), kept.size());
    EXPECT_TRUE(std::equal(ring.begin(), ring.end(), kept.end() - static_cast<long>(ring.size())));
}

// Two boards take the same calls, one with a history: the runs say, store
// and leave the same, but for the history itself; it holds every session
// once, and the statistics file rebuilt from it is the one the runs made.
// Without withPlain only the board with the history runs (half the time,
// where the comparison has been made on a shorter board).
void sameBoardsWithAndWithoutHistory(const std::vector<tb::BoardCall>& calls,
                                     bool withPlain = true) {
    tb::Node plain, kept;
    prepare(plain);
    prepare(kept);
    tb::RunResult init = kept.view({"--history-init"});
    ASSERT_EQ(0, init.status) << init.err;
    tb::BoardLogs plainLogs, keptLogs;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE("call " + std::to_string(i));
        keptLogs.add(kept, calls[i]);
        tb::RunResult b = tb::runAtEnd(kept, calls[i]);
        ASSERT_EQ(0, b.status) << b.out;
        ASSERT_EQ(std::string::npos, b.out.find("History ")) << b.out;
        if (!withPlain) continue;
        plainLogs.add(plain, calls[i]);
        tb::RunResult a = tb::runAtEnd(plain, calls[i]);
        ASSERT_EQ(a.status, b.status);
        ASSERT_EQ(a.out, b.out);
    }
    if (withPlain) {
        EXPECT_EQ(plain.read(kStatsName), kept.read(kStatsName));
        EXPECT_EQ(plain.workFiles().count(kHistoryFileName), 0u);
        std::set<std::string> names = plain.workFiles();
        names.insert(kHistoryFileName);
        EXPECT_EQ(names, kept.workFiles());
    }
    expectHistoryHolds(kept, calls);

    tb::RunResult rebuilt = kept.view({"--rebuild", "rebuilt.dat"});
    ASSERT_EQ(0, rebuilt.status) << rebuilt.err;
    EXPECT_NE(rebuilt.out.find("rename\nrebuilt.dat to callerlg.dat"), std::string::npos)
        << rebuilt.out;
    EXPECT_TRUE(kept.read("rebuilt.dat") == kept.read(kStatsName)) << "the rebuilt file differs";
}

TEST(HistoryRunTest, ThreeNodesOverFortyDays) {
    REQUIRE_FAKETIME();
    sameBoardsWithAndWithoutHistory(tb::boardCalls(3, 40, 1));
}

TEST(HistoryRunTest, AWrappedRing) {
    REQUIRE_FAKETIME();
#ifdef _WIN32
    GTEST_SKIP() << "1,040 runs, over three minutes under Wine: the wrap is run on Linux";
#endif
    // 1,040 calls: the ring wraps, and the history keeps what it lets go.
    std::vector<tb::BoardCall> calls = tb::boardCalls(4, 130, 2);
    sameBoardsWithAndWithoutHistory(calls, false);
}

TEST(HistoryRunTest, RebuildWritesOnlyANewFile) {
    REQUIRE_FAKETIME();
    tb::Node board;
    prepare(board);
    ASSERT_EQ(0, board.view({"--history-init"}).status);
    tb::RunResult again = board.view({"--history-init"});
    EXPECT_EQ(1, again.status);
    EXPECT_NE(again.err.find("exists already"), std::string::npos) << again.err;
    tb::RunResult none = board.view({"--rebuild", "new.dat"});
    EXPECT_EQ(1, none.status);
    EXPECT_NE(none.err.find("holds no call"), std::string::npos) << none.err;
    EXPECT_FALSE(board.has("new.dat"));

    tb::BoardLogs logs;
    for (const tb::BoardCall& c : tb::boardCalls(2, 2, 1)) {
        logs.add(board, c);
        ASSERT_EQ(0, tb::runAtEnd(board, c).status);
    }
    auto before = board.snapshot();
    for (const std::string& target : {std::string(kStatsName), std::string("noshow.1")}) {
        tb::RunResult over = board.view({"--rebuild", target});
        EXPECT_EQ(1, over.status);
        EXPECT_NE(over.err.find("never over one"), std::string::npos) << over.err;
    }
    EXPECT_EQ("", tb::differences(before, board.snapshot()));
}

// A damaged statistics file stops every node's counting; the file rebuilt
// from the history is the one the runs had made, and once it is in place
// the runs go on.
TEST(HistoryRunTest, RebuildRepairsADamagedFile) {
    REQUIRE_FAKETIME();
    tb::Node board;
    prepare(board);
    ASSERT_EQ(0, board.view({"--history-init"}).status);
    std::vector<tb::BoardCall> calls = tb::boardCalls(2, 6, 1);
    tb::BoardLogs logs;
    for (std::size_t i = 0; i + 1 < calls.size(); ++i) {
        logs.add(board, calls[i]);
        ASSERT_EQ(0, tb::runAtEnd(board, calls[i]).status);
    }
    const std::string good = board.read(kStatsName);
    std::string damaged = good;
    damaged[11] = '\x7f';  // lastSlot far beyond the file
    tb::writeFile(board.workFile(kStatsName), damaged);
    logs.add(board, calls.back());
    tb::RunResult refused = tb::runAtEnd(board, calls.back());
    EXPECT_EQ(6, refused.status) << refused.out;
    EXPECT_NE(refused.out.find("is damaged, not updated"), std::string::npos) << refused.out;

    tb::RunResult rebuilt = board.view({"--rebuild", "repaired.dat"});
    ASSERT_EQ(0, rebuilt.status) << rebuilt.err;
    EXPECT_TRUE(board.read("repaired.dat") == good) << "not the file the runs had made";
    // Over the damaged file (std::rename replaces none on Windows).
    std::filesystem::rename(board.workFile("repaired.dat"), board.workFile(kStatsName));
    tb::RunResult again = tb::runAtEnd(board, calls.back());
    EXPECT_EQ(0, again.status) << again.out;
    expectHistoryHolds(board, calls);
}

// A history held by a viewer (or refused) is not written; the run says so in
// words and ends as it would have; the next run brings it up to date.
TEST(HistoryRunTest, HeldHistoryIsCaughtUpByTheNextRun) {
    REQUIRE_FAKETIME();
    tb::Node plain, board;
    prepare(plain);
    prepare(board);
    ASSERT_EQ(0, board.view({"--history-init"}).status);
    std::vector<tb::BoardCall> calls = tb::boardCalls(2, 3, 1);
    tb::BoardLogs logs, plainLogs;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        logs.add(board, calls[i]);
        plainLogs.add(plain, calls[i]);
        tb::RunResult p = tb::runAtEnd(plain, calls[i]);
        tb::RunResult r;
        if (i == 2 || i == 3) {
            HistoryHolder holder;
            ASSERT_TRUE(holder.start(board.workFile(kHistoryFileName)));
            r = tb::runAtEnd(board, calls[i]);
            EXPECT_EQ(p.out + "", r.out.substr(0, r.out.find("History ")) +
                                      r.out.substr(r.out.find('\n', r.out.find("History ")) + 1));
            EXPECT_EQ(1, tb::countOf(r.out,
                                     "History callhist.dat not written: it is in use by "
                                     "another program; the next run brings it up to date\n"))
                << r.out;
        } else {
            r = tb::runAtEnd(board, calls[i]);
            if (i == 4) {
                EXPECT_EQ(1, tb::countOf(r.out,
                                         "History callhist.dat brought up to date: 2 earlier "
                                         "calls taken from the statistics file\n"))
                    << r.out;
            } else {
                EXPECT_EQ(p.out, r.out);
            }
        }
        EXPECT_EQ(p.status, r.status);
    }
    EXPECT_EQ(plain.read(kStatsName), board.read(kStatsName));
    expectHistoryHolds(board, calls);
}

// A history begun on a board that has run for a while takes the ring's calls
// with its first run, and says so.
TEST(HistoryRunTest, LateHistoryBeginsWithTheRing) {
    REQUIRE_FAKETIME();
    tb::Node board;
    prepare(board);
    std::vector<tb::BoardCall> calls = tb::boardCalls(2, 4, 1);
    tb::BoardLogs logs;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (i == 5) {
            ASSERT_EQ(0, board.view({"--history-init"}).status);
        }
        logs.add(board, calls[i]);
        tb::RunResult r = tb::runAtEnd(board, calls[i]);
        ASSERT_EQ(0, r.status);
        std::size_t earlier = 0;
        for (std::size_t j = 0; j < i; ++j) earlier += keptOut(calls[j]) ? 0 : 1;
        if (i == 5) {
            EXPECT_NE(r.out.find("brought up to date: " + std::to_string(earlier) + " earlier"),
                      std::string::npos)
                << r.out;
        }
    }
    std::vector<tb::BoardCall> expected;
    for (std::size_t i = 0; i < calls.size(); ++i)
        if (i >= 5 || !keptOut(calls[i])) expected.push_back(calls[i]);
    expectHistoryHolds(board, expected);
}

}  // namespace
