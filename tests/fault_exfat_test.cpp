// Nodes on a file system with no unnamed files, no rename that refuses a
// taken name and no hard links: exFAT through FUSE, on a loop-mounted image.
// There a new file is made under its own name, exclusively, and filled in
// place; nodes that create the statistics file at once must each store their
// session once, and never two of them be told they made it.  Needs root,
// loop devices, /dev/fuse and Debian's exfat-fuse and exfatprogs; skipped,
// with the reason, where any is missing.
#include "fault_node.h"

#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <thread>

#include "record/call_record.h"
#include "stats/stats_format.h"
#include "support/caller_sessions.h"
#include "support/stats_bytes.h"

namespace {

using tb::Node;

// Runs a command line; true when it ends with status 0.
bool shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// An exFAT image on a loop device, mounted through FUSE for the test's life.
struct ExfatMount {
    tb::ScopedTempDir dir;
    std::string image = dir.file("exfat.img");
    std::string point = dir.file("mnt");
    std::string loop;
    bool mounted = false;
    std::string reason;  // why it could not be mounted

    ExfatMount() {
        if (geteuid() != 0) {
            reason = "needs root for a loop device";
            return;
        }
        for (const char* tool :
             {"/usr/sbin/mkfs.exfat", "/usr/sbin/mount.exfat-fuse", "/usr/sbin/losetup"}) {
            if (!tb::fileExists(tool)) {
                reason = std::string(tool) + " is not installed (exfatprogs, exfat-fuse)";
                return;
            }
        }
        if (!tb::fileExists("/dev/fuse")) {
            reason = "no /dev/fuse";
            return;
        }
        if (!shell("truncate -s 32M " + image) || !shell("/usr/sbin/mkfs.exfat " + image)) {
            reason = "mkfs.exfat failed";
            return;
        }
        std::string listed = dir.file("loop");
        if (!shell("/usr/sbin/losetup -f --show " + image + " >" + listed + " 2>/dev/null; true") ||
            (loop = tb::readFile(listed)).empty()) {
            reason = "no loop device could be set up";
            return;
        }
        loop.erase(loop.find_last_not_of("\n") + 1);
        ::mkdir(point.c_str(), 0755);
        if (!shell("/usr/sbin/mount.exfat-fuse " + loop + " " + point)) {
            reason = "mount.exfat-fuse failed";
            return;
        }
        mounted = true;
    }
    ~ExfatMount() {
        if (mounted) ::umount2(point.c_str(), MNT_DETACH);
        if (!loop.empty()) shell("/usr/sbin/losetup -d " + loop);
    }
};

#define REQUIRE_EXFAT(mount) \
    if (!(mount).mounted) GTEST_SKIP() << "exFAT through FUSE: " << (mount).reason

// A node whose working directory lies on the mount.
void onMount(Node& node, const ExfatMount& mount, const std::string& name) {
    node.work = mount.point + "/" + name;
    ASSERT_EQ(0, ::mkdir(node.work.c_str(), 0777));
}

// Each node n of 1..nodes stored once: the file is sound and whole, its
// totals count them, and each node's record is in the ring once.
void expectEachOnce(const Node& node, int nodes) {
    std::string file = node.read(fault::kStatsName);
    ASSERT_EQ(static_cast<std::size_t>(fault::kNewStatsSize), file.size());
    StatsHead head = tb::headOf(file);
    EXPECT_EQ(nodes, head.callerTotals.calls);
    EXPECT_EQ(nodes - 1, head.header.current);
    std::multiset<int> stored;
    for (int slot = 0; slot < nodes; ++slot) stored.insert(tb::slotOf(file, slot).node);
    for (int n = 1; n <= nodes; ++n) EXPECT_EQ(1u, stored.count(n)) << "node " << n;
    std::set<std::string> expected = {fault::kStatsName};
    for (int n = 1; n <= nodes; ++n) {
        char marker[20];
        std::snprintf(marker, sizeof marker, "lastlog.%03d", n);
        expected.insert(marker);
    }
    EXPECT_EQ(expected, node.workFiles()) << "left behind, or missing";
}

void writeSessions(const Node& node, int nodes) {
    for (int n = 1; n <= nodes; ++n) tb::writeCallerSession(node, n, n, 1, n);
}

// The mount is what the test says it is: no unnamed files, no rename that
// refuses a taken name, no hard links.
TEST(FaultExfatTest, TheMountHasNoSafeWayToNameAFinishedFile) {
    ExfatMount mount;
    REQUIRE_EXFAT(mount);
    std::string a = mount.point + "/a", b = mount.point + "/b";
    tb::writeFile(a, "x");
    EXPECT_EQ(-1, ::open(mount.point.c_str(), O_TMPFILE | O_RDWR, 0644));
    EXPECT_NE(0, ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE));
    EXPECT_NE(0, ::link(a.c_str(), b.c_str()));
}

// Nodes started at once on a board without a statistics file, three rounds:
// every run ends 0 and every session is in the one file once.
TEST(FaultExfatTest, NodesCreatingAtOnceEachStoreOnce) {
    ExfatMount mount;
    REQUIRE_EXFAT(mount);
    constexpr int kNodes = 8;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Node node;
        onMount(node, mount, "round" + std::to_string(round));
        writeSessions(node, kNodes);
        std::vector<tb::Background> runs;
        for (int n = 1; n <= kNodes; ++n)
            runs.push_back(tb::startProgram(node.options(n, fault::fastClock())));
        for (tb::Background& run : runs) EXPECT_EQ(0, tb::finishProgram(run)) << run.result.out;
        expectEachOnce(node, kNodes);
    }
}

// The first node is held before the last step of making the file (its
// directory's sync): the file has its name and is full, and the node holds
// it.  A second node must wait for it, not make a file of its own; let go,
// the first finishes, the second updates the first's file.
TEST(FaultExfatTest, ACreatorHeldAtItsLastStepIsWaitedFor) {
    ExfatMount mount;
    REQUIRE_EXFAT(mount);
    Node node;
    node.clock = tb::boardClock();
    onMount(node, mount, "held");
    writeSessions(node, 2);
    // The ring and its sync, the head and its sync; the fifth is the
    // directory's sync.
    tb::Background first = tb::startProgram(node.options(1, {}, {tb::kFaultHooks, "TB_STOP_AT=5"}));
    for (int i = 0; i < 500 && !fault::stopped(first.pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fault::stopped(first.pid)) << "the first node was not held";
    EXPECT_EQ(fault::kNewStatsSize, tb::fileSize(node.workFile(fault::kStatsName)));

    tb::Background second = tb::startProgram(node.options(2, fault::fastClock()));
    EXPECT_TRUE(tb::readOutputUntil(second, tb::waitLine(fault::kStatsName, 2)))
        << second.result.out;
    ::kill(first.pid, SIGCONT);
    EXPECT_EQ(0, tb::finishProgram(first)) << first.result.out;
    EXPECT_EQ(0, tb::finishProgram(second)) << second.result.out;
    expectEachOnce(node, 2);
}

// A creator killed while it fills the file leaves one that holds nothing
// yet, under its name, or, once the head is written, one that holds the
// session; the next run fills it, or finds the session stored.
TEST(FaultExfatTest, ACreatorKilledWhileFillingLeavesAFileTheNextRunFills) {
    ExfatMount mount;
    REQUIRE_EXFAT(mount);
    for (int at = 1; at <= 4; ++at) {
        SCOPED_TRACE("ended at write or sync " + std::to_string(at));
        Node node;
        onMount(node, mount, "killed" + std::to_string(at));
        writeSessions(node, 1);
        tb::RunResult cut = tb::runProgram(
            node.options(1, {}, {tb::kFaultHooks, "TB_CRASH_AT=" + std::to_string(at)}));
        ASSERT_EQ(99, cut.status) << cut.out;
        ASSERT_TRUE(node.has(fault::kStatsName));
        // Ended before the head was written: nothing stored yet.  After it
        // (at its sync, which a kill does not undo), stored: the rerun finds
        // the session as the node's newest record and mends the marker.
        tb::RunResult view = node.view({"--check"});
        bool stored = at == 4;
        EXPECT_NE(std::string::npos, view.out.find(stored ? "sound: 1001 slots, 1 call stored"
                                                          : "empty: no session stored yet"))
            << view.out;
        tb::RunResult next = node.run(1);
        EXPECT_EQ(stored ? 4 : 0, next.status) << next.out;
        expectEachOnce(node, 1);
    }
}

// The viewer's files on the mount: the history made, a log imported into it
// (the history as it was kept beside it), a view written with --output over
// an older one, and a statistics file rebuilt; each appears whole, the same
// as on the disk the test runs on, and nothing else is left in the directory.
TEST(FaultExfatTest, TheViewersFilesAreWrittenWhole) {
    ExfatMount mount;
    REQUIRE_EXFAT(mount);
    Node onDisk, node;
    onMount(node, mount, "viewer");
    for (const Node* board : {&onDisk, &node}) {
        writeSessions(*board, 2);
        for (int n = 1; n <= 2; ++n) ASSERT_EQ(0, board->run(n, fault::fastClock()).status);
        ASSERT_EQ(0, board->view({"--history-init"}).status) << board->work;
        tb::RunResult imported = board->view({"--import", board->callerLogOf(1)});
        ASSERT_EQ(0, imported.status) << imported.err;
        EXPECT_NE(std::string::npos, imported.out.find("kept as callhist.bak")) << imported.out;
        tb::writeFile(board->workFile("days.txt"), "an older view");
        tb::RunResult days = board->view({"--days", "-o", "days.txt"});
        EXPECT_EQ(0, days.status) << days.err;
        tb::RunResult rebuilt = board->view({"--rebuild", "rebuilt.dat"});
        EXPECT_EQ(0, rebuilt.status) << rebuilt.err;
    }
    for (const char* name : {"callhist.dat", "callhist.bak", "days.txt", "rebuilt.dat"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(node.has(name));
        EXPECT_TRUE(node.read(name) == onDisk.read(name));
    }
    EXPECT_EQ(16u, node.read("callhist.bak").size());
    EXPECT_NE(std::string::npos, node.read("days.txt").find("Calls"));
    const std::set<std::string> expected = {fault::kStatsName, "lastlog.001",  "lastlog.002",
                                            "callhist.dat",    "callhist.bak", "days.txt",
                                            "rebuilt.dat"};
    EXPECT_EQ(expected, node.workFiles()) << "left behind, or missing";
    // A rebuild never writes over a file, there as anywhere.
    const std::string before = node.read("days.txt");
    EXPECT_EQ(1, node.view({"--rebuild", "days.txt"}).status);
    EXPECT_TRUE(node.read("days.txt") == before);
}

// A rebuild ended at each of its writes and syncs, and at its rename: the
// file it makes is missing or whole, never named while it is written (ended
// at the directory's sync after the rename, it has its name, whole).
TEST(FaultExfatTest, ARebuildEndedAtEachStepNeverLeavesAPartOfItsFile) {
    ExfatMount mount;
    REQUIRE_EXFAT(mount);
    Node node;
    onMount(node, mount, "rebuild");
    writeSessions(node, 1);
    ASSERT_EQ(0, node.view({"--history-init"}).status);
    ASSERT_EQ(0, node.run(1, fault::fastClock()).status);
    ASSERT_EQ(0, node.view({"--rebuild", "whole.dat"}).status);
    const std::string whole = node.read("whole.dat");
    ASSERT_EQ(static_cast<std::size_t>(fault::kNewStatsSize), whole.size());
    auto rebuildEndedAt = [&](const std::string& fault) {
        tb::RunOptions o;
        o.program = TALLYBACK_BIN_STATS;
        o.cwd = node.work;
        o.env = {tb::kFaultHooks, fault};
        o.args = {"--rebuild", "rebuilt.dat"};
        return tb::runProgram(o);
    };
    tb::RunResult atRename = rebuildEndedAt("TB_CRASH_AT_RENAME=1");
    EXPECT_EQ(99, atRename.status) << atRename.err;
    EXPECT_FALSE(node.has("rebuilt.dat"));
    int missing = 0;
    for (int at = 1;; ++at) {
        ASSERT_LT(at, 10) << "the rebuild never got through";
        SCOPED_TRACE("ended at write or sync " + std::to_string(at));
        tb::RunResult r = rebuildEndedAt("TB_CRASH_AT=" + std::to_string(at));
        if (node.has("rebuilt.dat")) EXPECT_TRUE(node.read("rebuilt.dat") == whole);
        if (r.status != 99) {
            EXPECT_EQ(0, r.status) << r.err;
            EXPECT_TRUE(node.read("rebuilt.dat") == whole);
            break;
        }
        if (node.has("rebuilt.dat")) break;  // ended once it had its name, whole
        ++missing;
    }
    EXPECT_GE(missing, 2) << "ended before its write and its sync, it must be missing";
}

}  // namespace
