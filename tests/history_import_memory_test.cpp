// tallyback-stats --import into a long history in little memory: the
// history is read a piece at a time and only the sessions that the calls
// read may find are kept, so that an address-space limit far below the
// history's size leaves every byte and every word as without one.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "stats/history_format.h"
#include "support/history_board.h"
#include "support/node.h"
#include "support/test_util.h"

namespace {

#ifndef _WIN32

// A log of sessions of node 1's users: perDay a day from day on, each a
// few minutes long, in the order they ended.
std::vector<std::string> logLines(int sessions, int day, int perDay, int offset) {
    std::vector<std::string> lines = {"*"};
    for (int i = 0; i < sessions; ++i) {
        tb::BoardCall c;
        c.day = day + i / perDay;
        c.start = offset + (i % perDay) * (1380 / perDay);
        c.length = 2 + i % 4;
        c.user = "USER " + std::to_string(i % 13);
        c.downloads = i % 3;
        for (const std::string& line : tb::sessionLines(c)) lines.push_back(line);
        lines.push_back("*");
    }
    return lines;
}

struct Outcome {
    tb::RunResult result;
    std::string history, backup;
};

// An import of args into history as it was (no backup beside it), under
// prefix before the clock.
Outcome importInto(const tb::Node& board, const std::string& history,
                   const std::vector<std::string>& args, std::vector<std::string> prefix) {
    tb::writeFile(board.workFile(kHistoryFileName), history);
    std::filesystem::remove(board.workFile("callhist.bak"));
    for (const std::string& part : tb::boardClock()) prefix.push_back(part);
    Outcome outcome;
    outcome.result = board.view(args, prefix);
    outcome.history = board.read(kHistoryFileName);
    outcome.backup = board.read("callhist.bak");
    return outcome;
}

// A history of 150,000 calls (21 MB), one record of it damaged and a write
// cut short at its end, under an address-space limit of 24 MiB (the build
// before held the whole history and a key of every call: some 27 MB more):
// a log of new calls among the old, a copy of part of the log the history
// came from, and the same copy read as another node's, each with the
// output, exit status, history and backup of the same import without a
// limit.
TEST(HistoryImportMemoryTest, ALongHistoryInLittleMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit";
#endif
    const char* const prlimit = "/usr/bin/prlimit";
    if (access(prlimit, X_OK) != 0) GTEST_SKIP() << "prlimit is not installed";
    tb::Node board;
    ASSERT_EQ(0, board.view({"--history-init"}).status);
    const std::vector<std::string> old = logLines(150000, 0, 150, 30);
    board.writeCallerLog(1, old);
    tb::RunResult built = board.view({"--import", board.callerLogOf(1)});
    ASSERT_EQ(0, built.status) << built.err;
    std::string history = board.read(kHistoryFileName);
    ASSERT_EQ(kHistoryHeaderSize + 150000 * kHistoryRecordSize, history.size());
    history[historyRecordOffset(70000) + 40] ^= 0x20;  // its check no longer holds
    history += std::string(kHistoryRecordSize / 2, '\x55');

    // New calls of node 2 among the old ones; the first 40 of node 1's log,
    // as node 1 (held) and as node 3 (another node's).
    board.writeCallerLog(2, logLines(30, 300, 3, 31));
    std::size_t cut = 1;
    for (int sessions = 0; sessions < 40; ++cut)
        if (old[cut] == "*") ++sessions;
    tb::writeFile(board.boardFile("OLD1"),
                  tb::callerLog(std::vector<std::string>(old.begin(), old.begin() + cut)));
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* said;
    } cases[] = {
        {{"--import", board.callerLogOf(2)}, 0, ": 30 sessions read, 30 added, 0 left out"},
        {{"--import", "--node", "1", board.boardFile("OLD1")},
         0,
         ": 40 sessions read, 0 added, 40 left out (40 already held"},
        {{"--import", "--node", "3", board.boardFile("OLD1")}, 2, "that node 1 has too"},
    };
    const std::vector<std::string> limit = {prlimit, "--as=25165824", "--"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back() + " " + c.args[c.args.size() - 2]);
        const Outcome free = importInto(board, history, c.args, {});
        ASSERT_EQ(c.status, free.result.status) << free.result.err;
        EXPECT_NE(std::string::npos, (free.result.out + free.result.err).find(c.said))
            << free.result.out << free.result.err;
        const Outcome held = importInto(board, history, c.args, limit);
        EXPECT_EQ(free.result.status, held.result.status) << held.result.err;
        EXPECT_EQ(free.result.out, held.result.out);
        EXPECT_EQ(free.result.err, held.result.err);
        EXPECT_TRUE(free.history == held.history) << "the histories differ";
        EXPECT_TRUE(free.backup == held.backup) << "the backups differ";
        if (c.status == 0 && free.history != history) {
            EXPECT_TRUE(held.backup == history) << "the backup is not the history as it was";
            EXPECT_EQ(150000u - 1 + 30, tb::historyCalls(held.history).size());
        }
    }
}

#endif

}  // namespace
