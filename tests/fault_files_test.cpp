// Runs where a file the program reads or writes is a directory: each ends
// with its message and exit status, or goes on where the step may be
// skipped, and leaves every file as it was.
#include <sys/stat.h>

#include <filesystem>

#include "fault_node.h"

namespace {

using tb::Node;

bool has(const std::string& out, const std::string& text) {
    return out.find(text) != std::string::npos;
}

// True when a directory named path was made.
bool makeDirectory(const std::string& path) {
    std::error_code error;
    return std::filesystem::create_directory(path, error);
}

TEST(FaultFilesTest, CallerLogThatIsADirectoryEndsWithStatus2) {
    Node node;
    ASSERT_TRUE(makeDirectory(node.callerLogOf(1)));
    auto before = node.snapshot();
    tb::RunResult r = node.run(1);
    EXPECT_EQ(2, r.status) << r.out;
    EXPECT_TRUE(has(r.out, "Can't open callerlog: " + node.callerLogOf(1) + "\n")) << r.out;
    EXPECT_FALSE(has(r.out, "Messages written"));
    EXPECT_EQ("", r.err);
    EXPECT_EQ("", fault::differences(before, node.snapshot()));  // no marker, no statistics file
}

TEST(FaultFilesTest, NoShowListThatIsADirectoryNamesNobody) {
    Node node;
    fault::sessions(node, {{"JOHN DOE", 600}});
    // noshow.0 is a directory (with the user's name inside, to be sure it is
    // not read as a list); noshow.4 names the user.
    ASSERT_TRUE(makeDirectory(node.workFile("noshow.0")));
    tb::writeFile(node.workFile("noshow.0/JOHN DOE"), "JOHN DOE\n");
    ASSERT_TRUE(makeDirectory(node.workFile("noshow.2")));
    tb::writeFile(node.workFile("noshow.4"), "JOHN DOE\r\n");
    tb::RunResult r = node.run(1);
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_FALSE(has(r.out, "noshow.0 opened"));
    EXPECT_FALSE(has(r.out, "noshow.2 opened"));
    EXPECT_TRUE(has(r.out, "noshow.4 opened\nFound user in noshow file:noshow.4\n")) << r.out;
    EXPECT_TRUE(has(r.out, "NoShow: 4\n")) << r.out;
    EXPECT_EQ(fault::kNewStatsSize, tb::fileSize(node.workFile(fault::kStatsName)));
    EXPECT_EQ("", r.err);
}

// What waiting cannot cure is said at once: a directory or a FIFO under the
// statistics file's name is no file another node will let go of.  Windows
// has no FIFOs in directories.
TEST(FaultFilesTest, StatisticsFileThatIsNoFileIsGivenUpAtOnce) {
#ifdef _WIN32
    const bool kinds[] = {false};
#else
    const bool kinds[] = {false, true};
#endif
    for (bool fifo : kinds) {
        SCOPED_TRACE(fifo ? "FIFO" : "directory");
        Node node;
        fault::sessions(node, {{"JOHN DOE", 600}});
        const std::string path = node.workFile(fault::kStatsName);
#ifdef _WIN32
        ASSERT_TRUE(makeDirectory(path));
#else
        ASSERT_TRUE(fifo ? mkfifo(path.c_str(), 0644) == 0 : makeDirectory(path));
#endif
        // A FIFO is never read: a snapshot would block on it, so names only.
        auto before = node.workFiles();
        tb::RunResult r = node.run(1);
        EXPECT_EQ(6, r.status) << r.out << r.err;
        EXPECT_TRUE(
            has(r.out, std::string("Callerlog Name: callerlg.dat\nCan't open callerlg.dat: ") +
                           (fifo ? "it is a FIFO\n" : "it is a directory\n")))
            << r.out;
        EXPECT_FALSE(has(r.out, "Waiting"));
        EXPECT_TRUE(has(r.out, "Messages written: 1\n"));  // the report is still printed
        EXPECT_EQ(before, node.workFiles());               // and no run marker is left
    }
}

TEST(FaultFilesTest, RunMarkerThatIsADirectoryIsSkipped) {
    Node node;
    fault::sessions(node, {{"JOHN DOE", 600}});
    ASSERT_TRUE(makeDirectory(node.workFile("lastlog.001")));
    for (int run = 0; run < 2; ++run) {
        // Without a marker every run stores the session; the directory stays.
        tb::RunResult r = node.run(1);
        EXPECT_EQ(0, r.status) << r.out;
        EXPECT_FALSE(has(r.out, "Log already exists"));
        EXPECT_TRUE(std::filesystem::is_directory(node.workFile("lastlog.001")));
        EXPECT_EQ("", r.err);
    }
    std::string stats = tb::readFile(node.workFile(fault::kStatsName));
    ASSERT_EQ(static_cast<std::size_t>(fault::kNewStatsSize), stats.size());
    EXPECT_EQ(1, static_cast<unsigned char>(stats[0]));  // current: two sessions stored
}

}  // namespace
