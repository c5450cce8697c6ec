// tallyback-stats --import on logs it must not take as they come, and its
// undo: a log cut short in its last record, a copy of one node's log read as
// another's, the history kept as it was beside it, and the history's limit.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "stats/history_format.h"
#include "support/caller_sessions.h"
#include "support/history_board.h"
#include "support/node.h"
#include "support/test_util.h"

namespace {

const char* const kBackupName = "callhist.bak";

// A log of sessions on days from day on, each of its own length and mail.
std::vector<std::string> logLines(int sessions, int day) {
    std::vector<std::string> lines = {"*"};
    for (int i = 0; i < sessions; ++i) {
        tb::BoardCall c;
        c.day = day + i / 6;
        c.start = 60 + (i % 6) * 200;
        c.length = 5 + i % 17;
        c.user = "USER " + std::to_string(i % 7);
        c.downloads = i % 3;
        c.messages = i % 2;
        for (const std::string& line : tb::sessionLines(c)) lines.push_back(line);
        lines.push_back("*");
    }
    return lines;
}

void prepare(const tb::Node& board) { ASSERT_EQ(0, board.view({"--history-init"}).status); }

std::string emptyHistory() {
    std::string header(kHistoryHeaderSize, '\0');
    encodeHistoryHeader(reinterpret_cast<unsigned char*>(header.data()));
    return header;
}

// A log cut in its last record, as a copy taken while its node writes it:
// every whole record is read, and the history is what the log of those
// records alone gives; the line after the report names the cut.
TEST(HistoryImportGuardTest, ALogCutInItsLastRecord) {
    const std::string whole = tb::callerLog(logLines(30, 10));
    // The last session's records less its last two, and some bytes of the next.
    const std::size_t records = whole.size() / 64 - 2;
    const std::string trimmed = whole.substr(0, records * 64);
    for (std::size_t cut : {std::size_t{1}, std::size_t{37}, std::size_t{63}}) {
        SCOPED_TRACE("cut " + std::to_string(cut) + " bytes into a record");
        const std::string copied = whole.substr(0, records * 64 + cut);
        tb::Node expected, board;
        prepare(expected);
        prepare(board);
        tb::writeFile(expected.boardFile("CALLER2"), trimmed);
        tb::RunResult want = expected.view({"--import", expected.boardFile("CALLER2")});
        ASSERT_EQ(0, want.status) << want.err;
        ASSERT_GT(tb::historyCalls(expected.read(kHistoryFileName)).size(), 20u);

        tb::writeFile(board.boardFile("CALLER2"), copied);
        tb::RunResult r = board.view({"--import", board.boardFile("CALLER2")});
        ASSERT_EQ(0, r.status) << r.err;
        EXPECT_TRUE(board.read(kHistoryFileName) == expected.read(kHistoryFileName))
            << "the sessions of the whole records differ";
        const std::string first = want.out.substr(0, want.out.find('\n') + 1);
        const std::string cutLine = board.boardFile("CALLER2") +
                                    " ends in a record cut short (its last " + std::to_string(cut) +
                                    " byte" + (cut == 1 ? "" : "s") + "), which was not read.\n";
        EXPECT_EQ(first, r.out.substr(0, first.size()));
        EXPECT_EQ(1, tb::countOf(r.out, cutLine)) << r.out;
        EXPECT_EQ(0, tb::countOf(want.out, "cut short")) << want.out;
    }
}

// A log with bytes before its first whole record, which a run passes over
// as it counts records from the end: the import reads it as a run does, and
// says what it passed over.
TEST(HistoryImportGuardTest, ALogWithBytesBeforeItsFirstRecord) {
    const std::string whole = tb::callerLog(logLines(30, 10));
    tb::Node expected, board;
    prepare(expected);
    prepare(board);
    tb::writeFile(expected.boardFile("CALLER2"), whole);
    tb::RunResult want = expected.view({"--import", expected.boardFile("CALLER2")});
    ASSERT_EQ(0, want.status) << want.err;
    // The sessions' places in the log are 20 bytes further on.
    const std::string ahead(20, 'x');
    tb::writeFile(board.boardFile("CALLER2"), ahead + whole);
    tb::RunResult r = board.view({"--import", board.boardFile("CALLER2")});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ(1, tb::countOf(r.out, board.boardFile("CALLER2") +
                                        " begins with 20 bytes before its first whole record, "
                                        "not read.\n"))
        << r.out;
    std::vector<HistoryCall> got = tb::historyCalls(board.read(kHistoryFileName));
    std::vector<HistoryCall> wanted = tb::historyCalls(expected.read(kHistoryFileName));
    ASSERT_EQ(30u, wanted.size());
    ASSERT_EQ(wanted.size(), got.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(wanted[i].record.logStart + 20, got[i].record.logStart);
        EXPECT_STREQ(wanted[i].record.user, got[i].record.user);
    }
}

// A copy of node 1's log read as node 3, by its name or by --node, and
// node 1's own log given with a copy of it as another node's: refused with
// status 2 and a sentence, nothing written; --force takes it in.
TEST(HistoryImportGuardTest, AnotherNodesLogIsRefusedUnlessForced) {
    const std::vector<std::string> lines = logLines(24, 3);
    tb::Node board;
    prepare(board);
    board.writeCallerLog(1, lines);
    ASSERT_EQ(0, board.view({"--import", board.callerLogOf(1)}).status);
    tb::writeFile(board.boardFile("OLDLOG3"), tb::callerLog(lines));
    tb::writeFile(board.boardFile("copy.log"), tb::callerLog(lines));
    const std::string history = board.read(kHistoryFileName);
    const std::string backup = board.read(kBackupName);
    ASSERT_EQ(24u, tb::historyCalls(history).size());

    const std::string copyOfOne =
        " sessions that node 1 has too (the same start, end and place in the log): it looks "
        "like a copy of node 1's log; nothing was imported (give the log's own node with "
        "--node N, or --force to import it as node 3 all the same)\n";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool fresh;  // on a board whose history is empty
        std::string refusal;
    };
    const std::vector<Case> cases = {
        {"by its name",
         {"--import", board.boardFile("OLDLOG3")},
         false,
         "tallyback-stats: " + board.boardFile("OLDLOG3") + ", read as node 3, has 24" + copyOfOne},
        {"by --node",
         {"--import", "--node", "3", board.boardFile("copy.log")},
         false,
         "tallyback-stats: " + board.boardFile("copy.log") + ", read as node 3, has 24" +
             copyOfOne},
        // The log given beside the copy is what holds them.
        {"beside its own",
         {"--import", board.callerLogOf(1), board.boardFile("OLDLOG3")},
         true,
         "tallyback-stats: " + board.callerLogOf(1) + ", read as node 1, and " +
             board.boardFile("OLDLOG3") +
             ", read as node 3, have 24 sessions in common (the same start, end and place in "
             "the log): one is a copy of the other; nothing was imported (import the copy apart "
             "with its own node's --node N, or give --force to import both as they are)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tb::Node fresh;
        const tb::Node& on = c.fresh ? fresh : board;
        if (c.fresh) prepare(fresh);
        const std::string before = on.read(kHistoryFileName);
        tb::RunResult r = on.view(c.args, {}, {"PCBDAT=" + on.pcbdat});
        EXPECT_EQ(2, r.status) << r.out;
        EXPECT_EQ(c.refusal, r.err);
        EXPECT_EQ("", r.out);
        EXPECT_TRUE(on.read(kHistoryFileName) == before) << "the history was changed";
        if (c.fresh) {
            EXPECT_FALSE(fresh.has(kBackupName));
        }
    }
    EXPECT_TRUE(board.read(kBackupName) == backup) << "the backup was changed";

    tb::RunResult forced = board.view({"--import", "--force", board.boardFile("OLDLOG3")});
    ASSERT_EQ(0, forced.status) << forced.err;
    std::vector<HistoryCall> calls = tb::historyCalls(board.read(kHistoryFileName));
    ASSERT_EQ(48u, calls.size());
    int third = 0;
    for (const HistoryCall& call : calls) third += call.record.node == 3 ? 1 : 0;
    EXPECT_EQ(24, third);
    // --force goes with --import alone.
    EXPECT_EQ(2, board.view({"--days", "--force"}).status);
}

// A board whose nodes ran without a history: node 1's calls are in the
// statistics file's ring alone, and a copy of its log read as node 3 is
// refused for them; the log read as node 1 goes in.
TEST(HistoryImportGuardTest, AnotherNodesCallsInTheRingAlone) {
    if (!tb::fileExists(tb::kFaketimeBinary)) GTEST_SKIP() << "faketime is not installed";
    tb::Node board;
    tb::BoardLogs logs;
    std::vector<tb::BoardCall> calls = tb::boardCalls(1, 4, 2);
    for (const tb::BoardCall& c : calls) {
        logs.add(board, c);
        ASSERT_EQ(0, tb::runAtEnd(board, c).status);
    }
    prepare(board);
    tb::writeFile(board.boardFile("OLDLOG3"), tb::readFile(board.callerLogOf(1)));
    tb::RunResult refused = board.view({"--import", board.boardFile("OLDLOG3")});
    EXPECT_EQ(2, refused.status) << refused.out;
    EXPECT_EQ(1, tb::countOf(refused.err, ", read as node 3, has " + std::to_string(calls.size()) +
                                              " sessions that node 1 has too"))
        << refused.err;
    EXPECT_TRUE(board.read(kHistoryFileName) == emptyHistory());
    tb::RunResult own = board.view({"--import", board.callerLogOf(1)});
    ASSERT_EQ(0, own.status) << own.err;
    EXPECT_EQ(calls.size(), tb::historyCalls(board.read(kHistoryFileName)).size());
}

// Each import that changes the history keeps the history as it was beside
// it, one generation, and says how to put it back; one that adds nothing
// leaves the kept one as it is.  Put back, the history is as before.
TEST(HistoryImportGuardTest, TheHistoryAsItWasIsKeptForAnUndo) {
    tb::Node board;
    prepare(board);
    board.writeCallerLog(1, logLines(10, 3));
    board.writeCallerLog(2, logLines(12, 5));
    const std::string empty = board.read(kHistoryFileName);
    ASSERT_TRUE(empty == emptyHistory());

    tb::RunResult first = board.view({"--import", board.callerLogOf(1)});
    ASSERT_EQ(0, first.status) << first.err;
    EXPECT_EQ(1, tb::countOf(first.out,
                             "\nThe history as it was is kept as callhist.bak: to undo this "
                             "import, stop every node and\nrename callhist.bak to callhist.dat.\n"))
        << first.out;
    EXPECT_TRUE(board.read(kBackupName) == empty);
    const std::string afterFirst = board.read(kHistoryFileName);

    // Nothing new: nothing said, nothing kept anew.
    tb::RunResult again = board.view({"--import", board.callerLogOf(1)});
    ASSERT_EQ(0, again.status) << again.err;
    EXPECT_EQ(0, tb::countOf(again.out, "callhist.bak")) << again.out;
    EXPECT_TRUE(board.read(kBackupName) == empty);

    tb::RunResult second = board.view({"--import", board.callerLogOf(2)});
    ASSERT_EQ(0, second.status) << second.err;
    EXPECT_TRUE(board.read(kBackupName) == afterFirst) << "not the history before the second";
    EXPECT_EQ(22u, tb::historyCalls(board.read(kHistoryFileName)).size());

    // Where the history as it was cannot be kept, nothing is imported.
    const std::string kept = board.read(kBackupName);
    const std::string now = board.read(kHistoryFileName);
    board.writeCallerLog(3, logLines(4, 30));
    ASSERT_TRUE(std::filesystem::remove(board.workFile(kBackupName)));
    std::filesystem::create_directory(board.workFile(kBackupName));
    tb::RunResult blocked = board.view({"--import", board.callerLogOf(3)});
    EXPECT_EQ(1, blocked.status);
    EXPECT_EQ(
        "tallyback-stats: cannot keep the history as it was: cannot write to callhist.bak: "
        "it is a directory; nothing was imported\n",
        blocked.err);
    EXPECT_TRUE(board.read(kHistoryFileName) == now);
    std::filesystem::remove(board.workFile(kBackupName));
    tb::writeFile(board.workFile(kBackupName), kept);

    // The undo, as the line says.
    std::filesystem::rename(board.workFile(kBackupName), board.workFile(kHistoryFileName));
    EXPECT_TRUE(board.read(kHistoryFileName) == afterFirst);
    EXPECT_EQ(10u, tb::historyCalls(board.read(kHistoryFileName)).size());
}

// An import ended at each of its writes and syncs, and at each rename: the
// kept history is the old kept one or the history before the import, whole,
// and the history is as it was or as the import makes it; never a part.
TEST(HistoryImportGuardTest, AnImportEndedAtEachStepKeepsBothWholeOrAsTheyWere) {
    tb::Node board;
    prepare(board);
    board.writeCallerLog(1, logLines(8, 3));
    board.writeCallerLog(2, logLines(9, 9));
    ASSERT_EQ(0, board.view({"--import", board.callerLogOf(1)}).status);
    const std::string oldBackup = board.read(kBackupName);
    const std::string before = board.read(kHistoryFileName);
    std::string after;
    {
        tb::Node whole;
        prepare(whole);
        whole.writeCallerLog(1, logLines(8, 3));
        whole.writeCallerLog(2, logLines(9, 9));
        ASSERT_EQ(0, whole.view({"--import", whole.callerLogOf(1)}).status);
        ASSERT_EQ(0, whole.view({"--import", whole.callerLogOf(2)}).status);
        after = whole.read(kHistoryFileName);
        ASSERT_TRUE(whole.read(kBackupName) == before);
    }
    auto importEndedAt = [&](const std::string& fault) {
        tb::RunOptions o;
        o.program = TALLYBACK_BIN_STATS;
        o.cwd = board.work;
        o.env = {tb::kFaultHooks, fault};
        o.args = {"--import", board.callerLogOf(2)};
        return tb::runProgram(o);
    };
    tb::RunResult atRename = importEndedAt("TB_CRASH_AT_RENAME=1");
    EXPECT_EQ(99, atRename.status) << atRename.err;
    EXPECT_TRUE(board.read(kBackupName) == oldBackup);
    EXPECT_TRUE(board.read(kHistoryFileName) == before);
    for (int n = 1;; ++n) {
        ASSERT_LT(n, 30) << "the import never got through";
        SCOPED_TRACE("ended at write or sync " + std::to_string(n));
        tb::RunResult r = importEndedAt("TB_CRASH_AT=" + std::to_string(n));
        const std::string kept = board.read(kBackupName), now = board.read(kHistoryFileName);
        EXPECT_TRUE(kept == oldBackup || kept == before) << "a part of the kept history";
        EXPECT_TRUE(now == before || now == after) << "a part of the import";
        if (now == after) {
            EXPECT_TRUE(kept == before) << "imported before the old one was kept";
        }
        if (r.status != 99) {
            EXPECT_EQ(0, r.status) << r.err;
            EXPECT_TRUE(now == after && kept == before);
            break;
        }
        if (now == after) break;
    }
}

// An import that would take the history past what it can hold refuses
// before it writes anything: the limit lowered in the test build
// (TB_LARGEST_FILE), so that it is met with a few calls.
TEST(HistoryImportGuardTest, TheHistorysLimitHoldsForTheImport) {
    tb::Node board;
    prepare(board);
    board.writeCallerLog(1, logLines(6, 3));
    board.writeCallerLog(2, logLines(5, 20));
    ASSERT_EQ(0, board.view({"--import", board.callerLogOf(1)}).status);
    const std::string history = board.read(kHistoryFileName);
    const std::string backup = board.read(kBackupName);
    auto importWithin = [&](std::size_t records) {
        tb::RunOptions o;
        o.program = TALLYBACK_BIN_STATS;
        o.cwd = board.work;
        o.env = {
            tb::kFaultHooks,
            "TB_LARGEST_FILE=" + std::to_string(kHistoryHeaderSize + records * kHistoryRecordSize)};
        o.args = {"--import", board.callerLogOf(2)};
        return tb::runProgram(o);
    };
    for (std::size_t records : {std::size_t{0}, std::size_t{6}, std::size_t{10}}) {
        SCOPED_TRACE("a limit of " + std::to_string(records) + " calls");
        tb::RunResult r = importWithin(records);
        EXPECT_EQ(1, r.status) << r.out;
        EXPECT_EQ("tallyback-stats: the import would make callhist.dat hold 11 calls, past the " +
                      std::to_string(records) +
                      " a history can hold (2 GiB); nothing was imported, and the history is "
                      "left as it was\n",
                  r.err);
        EXPECT_TRUE(board.read(kHistoryFileName) == history);
        EXPECT_TRUE(board.read(kBackupName) == backup);
    }
    tb::RunResult fits = importWithin(11);
    ASSERT_EQ(0, fits.status) << fits.err;
    EXPECT_EQ(11u, tb::historyCalls(board.read(kHistoryFileName)).size());
}

}  // namespace
