// Runs without the rights they need: a statistics file made read-only, a
// working directory that cannot be written, a caller log that cannot be read.
// Each gives its message and exit status and damages nothing.  As root,
// permissions stop nothing, so the runs go through setpriv as user 65534.
// Windows has the read-only file alone (its attribute holds for every user);
// a directory's attribute stops no one making files in it, and unreadable
// files are a matter of access lists, so those cases are Linux's.
#include <cstdio>
#include <filesystem>

#include "fault_node.h"

namespace {

using tb::Node;

bool has(const std::string& out, const std::string& text) {
    return out.find(text) != std::string::npos;
}

// Skips the test when the run cannot be made without rights.
#ifdef _WIN32
#define UNPRIVILEGED(node, prefix) std::vector<std::string> prefix
#else
#define UNPRIVILEGED(node, prefix)                                                      \
    std::vector<std::string> prefix;                                                    \
    {                                                                                   \
        std::string reason;                                                             \
        if (!fault::unprivilegedPrefix(node, &prefix, &reason)) GTEST_SKIP() << reason; \
    }
#endif

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Waiting cannot cure a missing right: the run says so at once.
const std::string kAccessDenied = "Can't open callerlg.dat: permission denied\n";

// Read-only, or writable again (on Windows the file's read-only attribute).
void setWritable(const std::string& path, bool writable) {
    namespace fs = std::filesystem;
    fs::permissions(path, writable ? fs::perms(0644) : fs::perms(0444));
}

TEST(FaultAccessTest, ReadOnlyStatisticsFileIsNotTouched) {
#ifndef _WIN32
    if (!tb::fileExists(fault::kFaketime)) GTEST_SKIP() << "faketime is not installed";
#endif
    Node node;
    UNPRIVILEGED(node, unprivileged);
    // A first run makes the statistics file and the marker.
    fault::sessions(node, {{"ANNA SMITH", 600}});
    ASSERT_EQ(0, node.run(1, unprivileged).status);
    const std::string stats = node.workFile(fault::kStatsName);
    setWritable(stats, false);
#ifdef _WIN32
    // Wine leaves the attribute to the Linux file's mode, which stops no root.
    if (std::FILE* probe = std::fopen(stats.c_str(), "r+b")) {
        std::fclose(probe);
        setWritable(stats, true);
        GTEST_SKIP() << "the read-only attribute stops nothing here (Wine run as root)";
    }
#endif

    fault::sessions(node, {{"ANNA SMITH", 600}, {"JOHN DOE", 700}});
    auto before = node.snapshot();
    tb::RunResult r = node.run(1, with(unprivileged, fault::fastClock()), fault::fastPauses());
    EXPECT_EQ(6, r.status) << r.out << r.err;
    EXPECT_TRUE(has(r.out, kAccessDenied)) << r.out;
    EXPECT_FALSE(has(r.out, "Waiting")) << r.out;
    EXPECT_TRUE(has(r.out, "User: JOHN DOE\n")) << r.out;  // reported all the same
    EXPECT_EQ("",
              fault::differences(before, node.snapshot()));  // statistics and marker as they were

    // Writable again, the next run stores the session it could not.
    setWritable(stats, true);
    tb::RunResult next = node.run(1, unprivileged);
    EXPECT_EQ(0, next.status) << next.out;
    EXPECT_EQ(1, static_cast<unsigned char>(tb::readFile(stats)[0]));  // current 1
}

#ifndef _WIN32
TEST(FaultAccessTest, UnwritableWorkingDirectoryGetsNoFiles) {
    if (!tb::fileExists(fault::kFaketime)) GTEST_SKIP() << "faketime is not installed";
    Node node;
    UNPRIVILEGED(node, unprivileged);
    fault::sessions(node, {{"JOHN DOE", 700}});
    tb::writeFile(node.workFile("noshow.3"), "SOMEONE ELSE\n");  // lists are only read
    ASSERT_EQ(0, chmod(node.work.c_str(), 0555));
    auto before = node.snapshot();
    tb::RunResult r = node.run(1, with(unprivileged, fault::fastClock()));
    chmod(node.work.c_str(), 0777);
    EXPECT_EQ(6, r.status) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "noshow.3 opened\n")) << r.out;
    EXPECT_TRUE(has(r.out, kAccessDenied)) << r.out;
    EXPECT_FALSE(has(r.out, "Waiting")) << r.out;
    EXPECT_TRUE(has(r.out, "Messages written: 1\n"));
    EXPECT_EQ("", fault::differences(before, node.snapshot()));  // no statistics file, no marker
}

// A file the run may not read ends it with that file's message and status,
// and leaves every file as it was.
TEST(FaultAccessTest, UnreadableInputEndsTheRun) {
    struct Case {
        const char* name;
        std::string (*file)(const Node&);
        int status;
        std::string message;  // after the file's name
    } cases[] = {
        {"caller log", [](const Node& n) { return n.callerLogOf(1); }, 2, "Can't open callerlog: "},
        {"board configuration", [](const Node& n) { return n.pcbdat; }, 1, "Can't open "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node node;
        UNPRIVILEGED(node, unprivileged);
        fault::sessions(node, {{"JOHN DOE", 700}});
        const std::string path = c.file(node);
        ASSERT_EQ(0, chmod(path.c_str(), 0));
        auto before = node.snapshot();
        tb::RunResult r = node.run(1, unprivileged);
        EXPECT_EQ(c.status, r.status) << r.out << r.err;
        EXPECT_TRUE(has(r.out, c.message + path + "\n")) << r.out;
        EXPECT_FALSE(has(r.out, "Messages written"));
        EXPECT_EQ("", fault::differences(before, node.snapshot()));
    }
}
#endif

}  // namespace
