// The board configuration read once, as a run reads it, by the run, the
// import and the viewer's guard: a short configuration and a 30th line
// without its line end give the import the run's records, and --output
// refuses the caller log the run really reads and the history.  Without a
// configuration the import says what it divides by, and a call the
// statistics file holds keeps the record its run stored.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "stats/history_format.h"
#include "support/history_board.h"
#include "support/node.h"
#include "support/test_util.h"

namespace {

const char* const kStatsName = "callerlg.dat";

#define REQUIRE_FAKETIME() \
    if (!tb::fileExists(tb::kFaketimeBinary)) GTEST_SKIP() << "faketime is not installed"

std::string recordBytes(const CallRecord& record) {
    unsigned char out[kCallRecordSize];
    encodeCallRecord(record, out);
    return std::string(reinterpret_cast<const char*>(out), kCallRecordSize);
}

// The calls of two nodes over a few days, each with upload credits, so that
// the credit divisor shows in every record.
std::vector<tb::BoardCall> creditedCalls() { return tb::boardCalls(2, 4, 2); }

std::vector<std::string> creditedLines(const tb::BoardCall& c, int index) {
    std::vector<std::string> lines = tb::sessionLines(c);
    lines.insert(lines.begin() + 1, "14:30 Upload Credits: 3 minutes, " +
                                        std::to_string(1000 + 997 * index) + " bytes");
    return lines;
}

// Runs calls on board, each node's session appended to logBase + node (the
// log the run reads), a run after each at its end.
void runCalls(const tb::Node& board, const std::string& logBase,
              const std::vector<tb::BoardCall>& calls) {
    std::vector<std::vector<std::string>> logs(3, std::vector<std::string>{"*"});
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const tb::BoardCall& c = calls[i];
        std::vector<std::string>& log = logs[static_cast<std::size_t>(c.node)];
        for (const std::string& line : creditedLines(c, static_cast<int>(i))) log.push_back(line);
        log.push_back("*");
        tb::writeFile(logBase + std::to_string(c.node), tb::callerLog(log));
        tb::RunResult r = tb::runAtEnd(board, c);
        ASSERT_EQ(0, r.status) << r.out;
        ASSERT_EQ(std::string::npos, r.out.find("History ")) << r.out;
    }
}

std::string lines(int from, int to) {
    std::string text;
    for (int n = from; n <= to; ++n) text += "line " + std::to_string(n) + "\r\n";
    return text;
}

}  // namespace

// A run reads its caller log's base from the 30th read and the credit
// divisor from the 221st, a read past the end keeping the last line, the
// line's last character dropped whatever it is.  A 40-line configuration
// (the divisor from its last line) and one whose 30th line is its last and
// has no line end (the run's log then lacks the line's last character):
// the import of the runs' logs gives, record for record, what the runs
// stored, and --output refuses that very log and the history.
TEST(HistoryBoardConfigTest, ShortConfigurationsRunAndImportAlike) {
    REQUIRE_FAKETIME();
    struct Case {
        const char* name;
        std::string afterBase;  // the configuration after the logs' base on line 30
        int divisor;
    } cases[] = {
        {"forty lines", "\r\n" + lines(31, 39) + "30\r\n", 3},
        {"line 30 without line end", "X", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tb::Node run, fresh;
        const std::string logBase = run.board + "/CALLER";
        tb::writeFile(run.pcbdat, lines(1, 29) + logBase + c.afterBase);
        ASSERT_EQ(0, run.view({"--history-init"}).status);
        const std::vector<tb::BoardCall> calls = creditedCalls();
        runCalls(run, logBase, calls);
        const std::vector<HistoryCall> stored = tb::historyCalls(run.read(kHistoryFileName));
        ASSERT_EQ(calls.size(), stored.size());
        // The divisor the run used: the first call's credits, 1000 bytes.
        EXPECT_EQ(1000 / c.divisor, stored.front().record.uploadBytes);

        // Another board, with no statistics file, imports the runs' logs
        // under the same configuration.
        ASSERT_EQ(0, fresh.view({"--history-init"}).status);
        tb::RunResult imported =
            fresh.view({"--import", logBase + "1", logBase + "2"}, {}, {"PCBDAT=" + run.pcbdat});
        ASSERT_EQ(0, imported.status) << imported.err;
        EXPECT_EQ(0u, imported.out.find("Imported 2 caller logs into callhist.dat: " +
                                        std::to_string(calls.size()) + " sessions read, " +
                                        std::to_string(calls.size()) + " added, 0 left out"))
            << imported.out;
        const std::vector<HistoryCall> read = tb::historyCalls(fresh.read(kHistoryFileName));
        ASSERT_EQ(stored.size(), read.size());
        for (std::size_t i = 0; i < stored.size(); ++i) {
            SCOPED_TRACE("call " + std::to_string(i));
            EXPECT_EQ(recordBytes(stored[i].record), recordBytes(read[i].record));
            EXPECT_EQ(HistoryImported, read[i].flags);
        }

        // --output onto the log the run reads, and onto the history, by
        // name and by a hard link, is refused and changes nothing.
        struct Target {
            std::string name;
            std::string says;
        };
        std::vector<Target> targets = {
            {logBase + "1", "it is a caller log"},
            {kHistoryFileName,
             "will not write over callhist.dat: it is the history, which "
             "tallyback-stats only reads\n"},
        };
        tb::writeFile(run.workFile("callhist.bak"), run.read(kHistoryFileName));
        targets.push_back({"callhist.bak",
                           "will not write over callhist.bak: it is the history as it was "
                           "before the last import"});
        std::error_code linkFailed;
        std::filesystem::create_hard_link(run.workFile(kHistoryFileName),
                                          run.workFile("history.txt"), linkFailed);
        if (!linkFailed)
            targets.push_back({"history.txt",
                               "will not write over history.txt: it is the history callhist.dat,"});
        const auto before = run.snapshot();
        for (const Target& t : targets) {
            SCOPED_TRACE(t.name);
            tb::RunResult r = run.view({"--days", "-o", t.name}, {}, {"PCBDAT=" + run.pcbdat});
            EXPECT_EQ(2, r.status);
            EXPECT_EQ("", r.out);
            EXPECT_NE(std::string::npos, r.err.find(t.says)) << r.err;
        }
        EXPECT_EQ("", tb::differences(before, run.snapshot()));
    }
}

// A board whose runs divided the upload credits by 2, its history begun
// after them, imports its log where PCBDAT is not set: the import says it
// divides by 1, and every call the statistics file holds keeps the record
// its run stored; the log's other sessions come from the log.
TEST(HistoryBoardConfigTest, WithoutAConfigurationTheRunsRecordsStand) {
    REQUIRE_FAKETIME();
    tb::Node board("20");
    const std::vector<tb::BoardCall> calls = tb::boardCalls(1, 3, 2);
    // The first call is in the log only: the board ran without tallyback then.
    std::vector<std::string> log = {"*"};
    for (const std::string& line : creditedLines(calls[0], 0)) log.push_back(line);
    log.push_back("*");
    board.writeCallerLog(1, log);
    std::vector<tb::BoardCall> ran(calls.begin() + 1, calls.end());
    for (std::size_t i = 0; i < ran.size(); ++i) {
        for (const std::string& line : creditedLines(ran[i], static_cast<int>(i + 1)))
            log.push_back(line);
        log.push_back("*");
        board.writeCallerLog(1, log);
        ASSERT_EQ(0, tb::runAtEnd(board, ran[i]).status);
    }
    ASSERT_EQ(0, board.view({"--history-init"}).status);
    const std::string stats = board.read(kStatsName);

    tb::RunResult r = board.view({"--import", board.callerLogOf(1)});
    ASSERT_EQ(0, r.status) << r.err;
    const std::string n = std::to_string(ran.size());
    EXPECT_EQ(
        "No board configuration (PCBDAT is not set): upload credits are divided by 1; set "
        "PCBDAT to divide them as the runs do.\n"
        "Imported 1 caller log into callhist.dat: " +
            std::to_string(calls.size()) + " sessions read, 1 added, " + n + " left out (" + n +
            " already held, 0 on no-show list 0, 0 unparsable, 0 without a real end date); "
            "from callerlg.dat, " +
            n +
            " of the ring's calls added (0 already held, 0 without a real end date).\n"
            "The history as it was is kept as callhist.bak: to undo this import, stop every "
            "node and\nrename callhist.bak to callhist.dat.\n",
        r.out);
    const std::vector<HistoryCall> history = tb::historyCalls(board.read(kHistoryFileName));
    const std::vector<std::string> ring = tb::ringCalls(stats);
    ASSERT_EQ(ran.size(), ring.size());
    ASSERT_EQ(calls.size(), history.size());
    EXPECT_EQ(HistoryImported, history[0].flags);
    EXPECT_EQ(1000, history[0].record.uploadBytes);  // divided by 1
    for (std::size_t i = 0; i < ring.size(); ++i) {
        SCOPED_TRACE("call " + std::to_string(i + 1));
        EXPECT_EQ(ring[i], recordBytes(history[i + 1].record));
        EXPECT_EQ(0, history[i + 1].flags);
        EXPECT_EQ((1000 + 997 * static_cast<int>(i + 1)) / 2, history[i + 1].record.uploadBytes);
    }
    EXPECT_EQ(stats, board.read(kStatsName));

    // With the configuration named, the import says nothing of it, and
    // adds nothing more.
    const std::string before = board.read(kHistoryFileName);
    tb::RunResult again =
        board.view({"--import", board.callerLogOf(1)}, {}, {"PCBDAT=" + board.pcbdat});
    ASSERT_EQ(0, again.status) << again.err;
    EXPECT_EQ(0u, again.out.find("Imported 1 caller log into callhist.dat: " +
                                 std::to_string(calls.size()) + " sessions read, 0 added"))
        << again.out;
    EXPECT_EQ(before, board.read(kHistoryFileName));
}
