// tallyback-stats --output on Windows: the board's own files refused under
// any name (the volume's serial number and the file's index tell them), a
// device written through, a directory refused, and a file replaced whole
// again and again with no temporary left beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/caller_sessions.h"
#include "support/node.h"
#include "support/test_util.h"

namespace {

const char kStatsName[] = "callerlg.dat";  // Wine's volumes are not HPFS

}  // namespace

TEST(Win32Viewer, OutputNeverWritesTheBoardsOwnFiles) {
    tb::Node board;
    tb::writeCallerSession(board, 1, 2, 1);
    tb::RunResult stored = board.run(1);
    ASSERT_EQ(stored.status, 0) << stored.out;
    std::filesystem::create_hard_link(board.workFile(kStatsName), board.workFile("copy.txt"));
    std::filesystem::create_directory(board.workFile("adir"));
    std::vector<std::string> env = board.options(1).env;
    auto view = [&](std::vector<std::string> args) { return board.view(args, {}, env); };

    auto before = board.snapshot();
    struct Case {
        std::string target;
        const char* says;
    } cases[] = {
        {kStatsName, "it is the statistics file"},
        {"copy.txt", "it is the statistics file callerlg.dat"},
        {board.callerLogOf(1), "it is a caller log"},
        {board.pcbdat, "it is the board configuration"},
        {"lastlog.001", "it is a run marker"},
        {"adir", "it is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        tb::RunResult r = view({"--csv", "-o", c.target});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("return code"), std::string::npos) << r.err;
    }
    EXPECT_EQ(tb::differences(before, board.snapshot()), "");

    // The null device takes the view as it is.
    tb::RunResult null = view({"--oneline", "-o", "NUL"});
    EXPECT_EQ(null.status, 0) << null.err;

    // A file replaced whole, twice; a leftover of a killed viewer goes.
    tb::writeFile(board.workFile("..out.txt.new.tb4242-0"), "left by a killed viewer");
    std::string shown = view({"--json"}).out;
    for (int round = 0; round < 2; ++round) {
        tb::RunResult r = view({"--json", "-o", "out.txt"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(tb::readFile(board.workFile("out.txt")), shown);
    }
    std::set<std::string> names = board.workFiles();
    EXPECT_EQ(names.count("..out.txt.new.tb4242-0"), 0u);
    for (const std::string& name : names) EXPECT_EQ(name.find(".tb"), std::string::npos) << name;
}

// --output is mapped by TALLYBACK_DRIVE_X once, as the run's own paths are:
// a drive set to a folder on that same drive (C: to C:\BOARDS\ONE) was
// mapped a second time on the way to the file.
TEST(Win32Viewer, OutputMappedByTheDriveSettingOnce) {
    tb::Node board;
    tb::writeCallerSession(board, 1, 2, 1);
    ASSERT_EQ(board.run(1).status, 0);
    std::filesystem::create_directory(board.workFile("PCB"));
    std::string native = std::filesystem::path(board.work).make_preferred().string();
    ASSERT_GE(native.size(), 3u);
    ASSERT_EQ(native[1], ':');
    std::string own(1, native[0]);  // the drive the board lies on
    std::string shown = board.view({"--csv"}).out;
    ASSERT_FALSE(shown.empty());
    struct Case {
        std::string output;
        std::vector<std::string> env;
    } cases[] = {
        {native + "\\PCB\\out.csv", {}},
        {"PCB\\out.csv", {}},
        {"Q:\\PCB\\out.csv", {"TALLYBACK_DRIVE_Q=" + native}},
        {"q:PCB\\out.csv", {"TALLYBACK_DRIVE_Q=" + native + "\\"}},
        {own + ":\\PCB\\out.csv", {"TALLYBACK_DRIVE_" + own + "=" + native}},
        {own + ":\\PCB\\out.csv", {"TALLYBACK_DRIVE_" + own + "=" + native + "\\"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output + (c.env.empty() ? "" : " " + c.env[0]));
        std::filesystem::remove(board.workFile("PCB/out.csv"));
        std::vector<std::string> env = board.options(1).env;
        env.insert(env.end(), c.env.begin(), c.env.end());
        tb::RunResult r = board.view({"--csv", "-o", c.output}, {}, env);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(tb::readFile(board.workFile("PCB/out.csv")), shown);
        EXPECT_EQ(tb::namesIn(board.workFile("PCB")), std::vector<std::string>{"out.csv"});
    }
}
