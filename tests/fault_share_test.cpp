// Runs on a file system that names files as an SMB share through smbnetfs
// does (the preload shim's TB_SHARE_NAMES): no unnamed files, no rename that
// refuses a taken name, no hard links, and no removal or rename of a file
// that is open.  New files are made under their own names and filled in
// place; a temporary that cannot be removed while open is removed once it is
// closed, so nothing is left behind.
#include "fault_node.h"

#include <signal.h>

#include <chrono>
#include <set>
#include <thread>

#include "record/call_record.h"
#include "stats/stats_format.h"
#include "support/caller_sessions.h"
#include "support/stats_bytes.h"

namespace {

using tb::Node;

tb::RunOptions onShare(const Node& node, int n, const std::vector<std::string>& prefix = {},
                       const std::vector<std::string>& env = {}) {
    tb::RunOptions o = node.options(n, prefix, env);
    o.program = TALLYBACK_BIN_TRACED;
    o.env.insert(o.env.end(), {"TB_NAMED_TEMPORARIES=1", tb::kFaultHooks, "TB_SHARE_NAMES=1"});
    return o;
}

std::set<std::string> namesFor(int nodes) {
    std::set<std::string> names = {fault::kStatsName};
    for (int n = 1; n <= nodes; ++n) {
        char marker[20];
        std::snprintf(marker, sizeof marker, "lastlog.%03d", n);
        names.insert(marker);
    }
    return names;
}

void expectEachOnce(const Node& node, int nodes) {
    std::string file = node.read(fault::kStatsName);
    ASSERT_EQ(static_cast<std::size_t>(fault::kNewStatsSize), file.size());
    StatsHead head = tb::headOf(file);
    EXPECT_EQ(nodes, head.callerTotals.calls);
    std::multiset<int> stored;
    for (int slot = 0; slot < nodes; ++slot) stored.insert(tb::slotOf(file, slot).node);
    for (int n = 1; n <= nodes; ++n) EXPECT_EQ(1u, stored.count(n)) << "node " << n;
    EXPECT_EQ(namesFor(nodes), node.workFiles()) << "left behind, or missing";
}

TEST(FaultShareTest, NodesCreatingAtOnceEachStoreOnceAndLeaveNothing) {
    if (!tb::fileExists(fault::kFaketime)) GTEST_SKIP() << "faketime is not installed";
    for (int nodes : {1, 6}) {
        SCOPED_TRACE(std::to_string(nodes) + " nodes");
        Node node;
        for (int n = 1; n <= nodes; ++n) tb::writeCallerSession(node, n, n, 1, n);
        std::vector<tb::Background> runs;
        for (int n = 1; n <= nodes; ++n)
            runs.push_back(tb::startProgram(onShare(node, n, fault::fastClock())));
        for (tb::Background& run : runs) EXPECT_EQ(0, tb::finishProgram(run)) << run.result.out;
        expectEachOnce(node, nodes);
    }
}

// A creation refused at each write or sync in turn: no temporary is left,
// only the file under its name, holding nothing yet, where the share would
// not remove it while open; the next run stores the session.
TEST(FaultShareTest, AFailedCreationLeavesNoTemporary) {
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE("refused call " + std::to_string(n));
        Node node;
        tb::writeCallerSession(node, 1, 1, 1);
        tb::RunResult r = tb::runProgram(onShare(node, 1, {}, {"TB_FAIL_AT=" + std::to_string(n)}));
        EXPECT_EQ(6, r.status) << r.out;
        EXPECT_NE(std::string::npos, r.out.find("Can't write callerlg.dat\n")) << r.out;
        for (const std::string& name : node.workFiles()) {
            EXPECT_EQ(fault::kStatsName, name) << "left behind";
            tb::RunResult check = node.view({"--check"});
            EXPECT_NE(std::string::npos, check.out.find("empty: no session stored yet"))
                << check.out;
        }
        EXPECT_EQ(0, tb::runProgram(onShare(node, 1)).status);
        expectEachOnce(node, 1);
    }
}

// The kernel's SMB client takes a rename that must refuse a taken name for
// one that may replace it (TB_RENAME_REPLACES stands for it): the first of
// two creating nodes, held before it names its new file, must not put it
// over the file the second made and stored in meanwhile.  It names it by a
// hard link, which refuses the taken name, and stores in the other's file.
TEST(FaultShareTest, ACreatorOnAnSmbClientNeverRenamesOverAnothersNewFile) {
    if (!tb::fileExists(fault::kFaketime)) GTEST_SKIP() << "faketime is not installed";
    Node node;
    node.clock = tb::boardClock();
    for (int n = 1; n <= 2; ++n) tb::writeCallerSession(node, n, n, 1, n);
    // The ring and its sync, the head: held before the head's sync, with
    // the file under its temporary name still.
    tb::RunOptions first = node.options(
        1, {}, {tb::kFaultHooks, "TB_NAMED_TEMPORARIES=1", "TB_RENAME_REPLACES=1", "TB_STOP_AT=4"});
    first.program = TALLYBACK_BIN_TRACED;
    tb::Background held = tb::startProgram(first);
    for (int i = 0; i < 500 && !fault::stopped(held.pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fault::stopped(held.pid)) << "the first node was not held";
    ASSERT_FALSE(node.has(fault::kStatsName));
    tb::RunResult second = node.run(2);
    ASSERT_EQ(0, second.status) << second.out;
    ::kill(held.pid, SIGCONT);
    EXPECT_EQ(0, tb::finishProgram(held)) << held.result.out;
    expectEachOnce(node, 2);
}

}  // namespace
