// The history on Windows: real runs of tallyback.exe with the history
// present, the clock of each run set to its session's end (TB_NOW), the
// history read back, the statistics file rebuilt from it, the caller logs
// imported into a new board, and a history held by another process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dos.h"
#include "stats/history_format.h"
#include "support/history_board.h"
#include "support/node.h"
#include "support/test_util.h"

namespace {

const char kStatsName[] = "callerlg.dat";  // Wine's volumes are not HPFS

// The run after call c, its clock stopped at the session's end.
tb::RunResult runAtItsEnd(const tb::Node& board, const tb::BoardCall& c) {
    // Start and length are minutes. A session that runs past midnight needs no special case: a
    // start of 1430 and a length of 20 give 1450, and 1450 * 60 = 87000 seconds carries over into
    // the next day.
    long long end = c.start + c.length;
    long long seconds = (19723LL + c.day) * 86400 + end * 60;  // 2024-01-01 is day 19723
    return board.run(c.node, {}, {tb::kFaultHooks, "TB_NOW=" + std::to_string(seconds)});
}

tb::RunResult viewer(const tb::Node& board, const std::vector<std::string>& args) {
    tb::RunOptions o;
    o.program = TALLYBACK_BIN_STATS;
    o.cwd = board.work;
    o.env = {"TZ=UTC"};
    o.args = args;
    return tb::runProgram(o);
}

// Compares records in their encoded form, so a difference in any stored byte shows. The history
// flags lie outside the record and are not covered.
std::string recordBytes(const HistoryCall& call) {
    unsigned char out[kCallRecordSize];
    encodeCallRecord(call.record, out);
    return std::string(reinterpret_cast<const char*>(out), kCallRecordSize);
}

TEST(Win32History, RunsRebuildAndImport) {
    tb::Node board, fresh;
    tb::writeFile(board.workFile("noshow.1"), "KEPT OUT\r\n");
    tb::writeFile(fresh.workFile("noshow.1"), "KEPT OUT\r\n");
    ASSERT_EQ(0, viewer(board, {"--history-init"}).status);
    ASSERT_EQ(0, viewer(fresh, {"--history-init"}).status);
    std::vector<tb::BoardCall> calls = tb::boardCalls(2, 12, 1);
    tb::BoardLogs logs;
    // Each call is logged just before its own run, so every run has one new call to take and the
    // history grows in the order of calls, which the index-by-index checks below rely on.
    for (std::size_t i = 0; i < calls.size(); ++i) {
        logs.add(board, calls[i]);
        tb::RunResult r = runAtItsEnd(board, calls[i]);
        ASSERT_EQ(0, r.status) << r.out;
        // An ordinary run says nothing about the history; the notices of a held or caught-up
        // history begin with this word.
        EXPECT_EQ(std::string::npos, r.out.find("History ")) << r.out;
    }
    std::vector<HistoryCall> history = tb::historyCalls(board.read(kHistoryFileName));
    ASSERT_EQ(calls.size(), history.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].user, history[i].record.user) << i;
        // A kept-out caller is still stored and only flagged, which is why the sizes above must be
        // equal.
        EXPECT_EQ(calls[i].user == "KEPT OUT" ? HistoryKeptOut : 0, history[i].flags) << i;
    }

    tb::RunResult rebuilt = viewer(board, {"--rebuild", "rebuilt.dat"});
    ASSERT_EQ(0, rebuilt.status) << rebuilt.err;
    EXPECT_TRUE(board.read("rebuilt.dat") == board.read(kStatsName)) << "the rebuilt file differs";
    // A rebuild onto the live statistics file is refused.
    EXPECT_EQ(1, viewer(board, {"--rebuild", kStatsName}).status);

    // No node has run on this board, so its history comes from the logs alone. They are given one
    // per node, yet the calls must come out in the order the runs stored them.
    tb::RunResult imported =
        viewer(fresh, {"--import", board.callerLogOf(1), board.callerLogOf(2)});
    ASSERT_EQ(0, imported.status) << imported.err;
    std::vector<HistoryCall> again = tb::historyCalls(fresh.read(kHistoryFileName));
    ASSERT_EQ(history.size(), again.size());
    for (std::size_t i = 0; i < history.size(); ++i)
        EXPECT_EQ(recordBytes(history[i]), recordBytes(again[i])) << i;
    tb::RunResult months = viewer(board, {"--months"});
    ASSERT_EQ(0, months.status) << months.err;
    EXPECT_NE(months.out.find("From the history callhist.dat"), std::string::npos) << months.out;
}

TEST(Win32History, HeldHistoryIsCaughtUpByTheNextRun) {
    tb::Node board;
    ASSERT_EQ(0, viewer(board, {"--history-init"}).status);
    std::vector<tb::BoardCall> calls = tb::boardCalls(1, 3, 1);
    tb::BoardLogs logs;
    logs.add(board, calls[0]);
    ASSERT_EQ(0, runAtItsEnd(board, calls[0]).status);
    {
        HFILE file = 0;
        ULONG action = 0;
        // Opens only an existing file, so a missing history fails here instead of being created
        // empty. Denying writers is enough to keep the run from adding its call.
        ASSERT_EQ(NO_ERROR, DosOpen(board.workFile(kHistoryFileName).c_str(), &file, &action, 0,
                                    FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS,
                                    OPEN_ACCESS_READONLY | OPEN_SHARE_DENYWRITE, nullptr));
        logs.add(board, calls[1]);
        tb::RunResult held = runAtItsEnd(board, calls[1]);
        DosClose(file);
        // A held history does not fail the run.
        EXPECT_EQ(0, held.status) << held.out;
        EXPECT_NE(held.out.find("History callhist.dat not written: it is in use by another "
                                "program; the next run brings it up to date\n"),
                  std::string::npos)
            << held.out;
    }
    logs.add(board, calls[2]);
    tb::RunResult next = runAtItsEnd(board, calls[2]);
    // The one earlier call is calls[1], missed during the hold; calls[2] is this run's own and is
    // not counted.
    EXPECT_NE(next.out.find("brought up to date: 1 earlier call taken"), std::string::npos)
        << next.out;
    std::vector<HistoryCall> history = tb::historyCalls(board.read(kHistoryFileName));
    ASSERT_EQ(3u, history.size());
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(calls[i].user, history[i].record.user);
}

}  // namespace
