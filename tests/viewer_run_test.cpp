// tallyback-stats over a statistics file made by real runs of tallyback on
// several nodes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/node.h"
#include "support/test_util.h"
#include "support/unix_tool.h"

namespace {

// Writes one node's caller log: a session from hour:05 to hour:35 whose downloads count 1000 bytes
// each. The log alone fixes the start time, so it may lie after the faked noon of the run.
void session(const tb::Node& board, int node, const std::string& user, int downloads, int hour) {
    // snprintf cuts what does not fit, so a long user name would lose the end of its log line
    // without an error.
    char login[96], logoff[96];
    std::snprintf(login, sizeof login, "02-10-24 (%02d:05) (1) %s (14400) --- ANYTOWN", hour,
                  user.c_str());
    std::snprintf(logoff, sizeof logoff, "02-10-24 (%02d:35) %s Off Normally", hour, user.c_str());
    // The download line is written for zero downloads too, giving "0 Bytes: 0".
    board.writeCallerLog(node, {"*", login,
                                "      Batch Dnld: " + std::to_string(downloads) + " Bytes: " +
                                    std::to_string(downloads * 1000) + " Avg. CPS: 100",
                                logoff, "*"});
}

// Each run at noon on the day of the sessions, so that the day totals carry
// that date.
const std::vector<std::string> kNoon = {tb::kFaketime, "-f", "@2024-02-10 12:00:00"};

}  // namespace

// Three nodes log one session each and run in turn against one shared statistics file. The viewer
// then reads that file in each mode, and its bytes must stay as the last run left them.
TEST(ViewerRealRuns, ShowsWhatTallybackStored) {
    if (!tb::haveFaketime()) GTEST_SKIP() << "faketime is not installed";
    tb::Node board;
    session(board, 1, "ANNA ALPHA", 2, 9);
    ASSERT_EQ(board.run(1, kNoon).status, 0);
    // CP437 bytes for ü and ö. A hex escape takes in every hex digit after it, so a name with A to
    // F or a digit next would need a split literal.
    session(board, 2, "J\x81RGEN M\x94LLER", 3, 14);
    ASSERT_EQ(board.run(2, kNoon).status, 0);
    session(board, 3, "CARL CHARLIE", 0, 14);
    tb::RunResult last = board.run(3, kNoon);
    ASSERT_EQ(last.status, 0) << last.out;
    // Kept for the comparison at the end of the test.
    std::string file = tb::readFile(board.workFile("callerlg.dat"));
    ASSERT_EQ(file.size(), 132496u);

    tb::RunResult check = board.view({"--check"});
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_EQ(check.out, "callerlg.dat: sound: 1001 slots, 3 calls stored\n");

    tb::RunResult overview = board.view({});
    ASSERT_EQ(overview.status, 0) << overview.err;
    EXPECT_NE(
        overview.out.find("Ring: 3 calls stored in 1001 slots (oldest slot 0, current slot 2)"),
        std::string::npos)
        << overview.out;
    // Two calls start at 14:05; the one stored last counts as the newest.
    EXPECT_NE(overview.out.find("Newest: 2024-02-10 14:05  node 3  CARL CHARLIE"),
              std::string::npos);
    EXPECT_NE(overview.out.find("2024-02-10 14:05 14:35    2 JüRGEN MöLLER"), std::string::npos)
        << overview.out;
    EXPECT_NE(overview.out.find("\nCalls                         3            0"),
              std::string::npos)
        << overview.out;
    // 2 + 3 + 0 downloads make 5000 bytes, and 5000 / 1024 rounds to 4.9 KiB.
    EXPECT_NE(overview.out.find("\nDownload bytes          4.9 KiB          0 B"),
              std::string::npos);
    // The day's calls became the calls holder on the second run.
    EXPECT_NE(
        overview.out.find("\nCalls                         3  2024-02-10              0  -\n"),
        std::string::npos);

    // Bars scale to the busiest hour: two calls at 14 get 60 marks, one call at 09 gets 30.
    tb::RunResult hours = board.view({"--hours"});
    EXPECT_NE(hours.out.find("\n09         1     0 " + std::string(30, '#') + "\n"),
              std::string::npos)
        << hours.out;
    EXPECT_NE(hours.out.find("\n14         2     0 " + std::string(60, '#') + "\n"),
              std::string::npos);

    // The bulletin keeps the CP437 bytes that the overview turns into UTF-8.
    tb::RunResult bulletin = board.view({"--bulletin"});
    EXPECT_NE(bulletin.out.find("2024-02-10 14:05    2 J\x81RGEN M\x94LLER"), std::string::npos);

    const char* python = tb::haveUnixTool("/usr/bin/python3") ? "/usr/bin/python3" : nullptr;
    // Skipping returns from the test here, so without Python only the checks above have run.
    if (!python) GTEST_SKIP() << "python3 is not installed";
    for (std::string mode : {"json", "csv"}) {
        tb::RunResult r = board.view({"--" + mode});
        ASSERT_EQ(r.status, 0) << r.err;
        tb::writeFile(board.workFile("export"), r.out);
        tb::RunOptions o;
        o.program = python;
        o.args = {std::string(TALLYBACK_SOURCE_DIR) + "/tests/viewer_export_check.py", mode,
                  board.workFile("callerlg.dat"), board.workFile("export")};
        tb::RunResult c = tb::runUnixTool(o);
        EXPECT_EQ(c.status, 0) << mode << ": " << c.out << c.err;
    }
    // Viewing changed nothing.
    EXPECT_EQ(tb::readFile(board.workFile("callerlg.dat")), file);
}
