// tallyback-stats --rebuild in the board's own time zone: over days on which
// the clocks change (the hour skipped in spring, the hour run twice in
// autumn), the rebuilt file is byte for byte the one the runs made, with TZ
// unset (the host's /etc/localtime) as with TZ naming a zone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/history_board.h"
#include "support/node.h"
#include "support/test_util.h"

namespace {

const char* const kStatsName = "callerlg.dat";

// Four calls a night on each of two nodes, ending between 01:38 and 02:52,
// on the days about the changes of 2024 (days after 2024-01-01): the United
// States' on 10 March and 3 November, Europe's on 31 March and 27 October,
// Lord Howe Island's half hour on 7 April and 6 October.
std::vector<tb::BoardCall> callsAboutClockChanges() {
    const int days[] = {68, 69, 70, 89, 90, 91, 97, 98, 279, 280, 299, 300, 301, 306, 307, 308};
    std::vector<tb::BoardCall> calls;
    for (int day : days)
        for (int k = 0; k < 4; ++k)
            for (int node = 1; node <= 2; ++node) {
                tb::BoardCall c;
                c.node = node;
                c.day = day;
                c.start = 93 + k * 20 + node * 3;
                c.length = 2 + k * 3 + day % 3;
                c.user = k == 3 && node == 2 ? "KEPT OUT" : "USER " + std::to_string((day + k) % 5);
                c.downloads = k % 2;
                c.messages = (day + node) % 3;
                calls.push_back(c);
            }
    return calls;
}

TEST(HistoryRebuildZoneTest, TheRebuildIsTheRunsFileInEveryZone) {
    if (!tb::fileExists(tb::kFaketimeBinary)) GTEST_SKIP() << "faketime is not installed";
    const std::vector<tb::BoardCall> calls = callsAboutClockChanges();
    // "TZ" alone leaves TZ unset (support/test_util.h).
    for (const char* zone :
         {"TZ", "TZ=UTC", "TZ=Europe/Berlin", "TZ=America/New_York", "TZ=Australia/Lord_Howe"}) {
        SCOPED_TRACE(zone);
        const std::vector<std::string> env = {zone};
        tb::Node board;
        tb::writeFile(board.workFile("noshow.1"), "KEPT OUT\r\n");
        ASSERT_EQ(0, board.view({"--history-init"}, {}, env).status);
        tb::BoardLogs logs;
        for (const tb::BoardCall& c : calls) {
            logs.add(board, c);
            tb::RunResult run = tb::runAtEnd(board, c, env);
            ASSERT_EQ(0, run.status) << run.out;
        }
        tb::RunResult rebuilt = board.view({"--rebuild", "rebuilt.dat"}, {}, env);
        ASSERT_EQ(0, rebuilt.status) << rebuilt.err;
        EXPECT_NE(rebuilt.out.find(": " + std::to_string(calls.size()) + " calls."),
                  std::string::npos)
            << rebuilt.out;
        EXPECT_TRUE(board.read("rebuilt.dat") == board.read(kStatsName))
            << "the rebuilt file differs";
    }
}

}  // namespace
