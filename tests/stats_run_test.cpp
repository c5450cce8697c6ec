// The statistics step in runs of the real program: waiting for a held file,
// giving up, failed writes, many nodes at once, and runs ended at each write.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fault_node.h"
#include "platform/dos.h"
#include "record/call_record.h"
#include "stats/stats_format.h"
#include "support/caller_sessions.h"
#include "support/node.h"
#include "support/stats_bytes.h"
#include "support/test_util.h"
#ifndef _WIN32
#include "support/file_holder.h"
#endif

namespace {

const char* const kFaketime = "/usr/bin/faketime";
const char* const kStatsName = "callerlg.dat";  // no Linux file system is HPFS

// Each process's clock starts at noon of one day and runs 1000 times fast
// (tb::fastClock), so a 10-second pause takes 10 ms and every run falls on
// 10 February 2024.
void fastClock(tb::RunOptions& o) { o.prefix = tb::fastClock(); }

// A run on that day before the fast ones.
const std::vector<std::string> kMorning = tb::clockAt("2024-02-10 09:00:00");

// One caller session for node: files sent, messages left, minute.
using tb::writeCallerSession;

using tb::headOf;
using tb::slotOf;

using tb::countOf;

std::string waitLine(int attempt) { return tb::waitLine(kStatsName, attempt); }

// Another node holding the statistics file, through the platform layer.
struct HeldFile {
    HFILE file = 0;
    bool held = false;
    explicit HeldFile(const std::string& path) {
        ULONG action = 0;
#ifdef _WIN32
        // Under Wine this process's share mode and lock keep the nodes out.
        held = DosOpen(path.c_str(), &file, &action, 0, FILE_NORMAL,
                       OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                       OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE, nullptr) == NO_ERROR;
        if (held && action == FILE_CREATED && DosPutInPlace(file) != NO_ERROR) release();
#else
        held = tb::openInPlace(path, OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                               OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE, &file,
                               &action) == NO_ERROR;
#endif
    }
    void release() {
        if (held) DosClose(file);
        held = false;
    }
    ~HeldFile() { release(); }
};

#ifdef _WIN32
#define REQUIRE_FAKETIME()
#else
#define REQUIRE_FAKETIME() \
    if (!tb::fileExists(kFaketime)) GTEST_SKIP() << "faketime is not installed"
#endif

TEST(StatsRunTest, FirstRunCreatesTheFileAndReportsItsName) {
    tb::Node board;
    writeCallerSession(board, 3, 3, 1);
    tb::RunResult r = tb::runProgram(board.options(3));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\nCallerlog Name: callerlg.dat\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("szFSDName = "), std::string::npos);
    std::string f = board.read(kStatsName);
    ASSERT_EQ(f.size(), kNewStatsFileSize);
    StatsHead head = headOf(f);
    EXPECT_EQ(head.header.lastSlot, 1000);
    EXPECT_EQ(head.callerTotals.calls, 1);
    EXPECT_EQ(head.callerTotals.downloads, 3);
    EXPECT_EQ(head.callerTotals.downloadBytes, 3000);
    EXPECT_EQ(head.callerTotals.messages, 1);
    EXPECT_EQ(slotOf(f, 0).node, 3);
    EXPECT_STREQ(slotOf(f, 0).user, "USER NUMBER 03");
    EXPECT_FALSE(tb::fileExists(board.workFile("callerlog.dat")));
    // The statistics come before the report.
    EXPECT_LT(r.out.find("Callerlog Name"), r.out.find("Messages written"));
}

TEST(StatsRunTest, WaitsWhileAnotherNodeHoldsTheFile) {
    REQUIRE_FAKETIME();
    tb::Node board;
    writeCallerSession(board, 1, 0, 0);
    tb::RunResult first = tb::runProgram(board.options(1, kMorning));
    ASSERT_EQ(first.status, 0) << first.out;
    writeCallerSession(board, 2, 0, 2);

    HeldFile other(board.workFile(kStatsName));
    ASSERT_TRUE(other.held);
    tb::RunOptions o = board.options(2);
    fastClock(o);
    fault::Started child = fault::start(o);
    std::string out;
    ASSERT_TRUE(fault::readUntil(child, waitLine(3), &out)) << out;
    other.release();  // about 25 seconds after the first attempt, by the run's clock
    int status = fault::finished(child, &out);
    EXPECT_EQ(status, 0) << out;

    // Consecutive tries from 1, at least the three seen while held, then the update.
    int tries = countOf(out, "Can't open ");
    EXPECT_GE(tries, 3);
    for (int i = 1; i <= tries; ++i) EXPECT_NE(out.find(waitLine(i)), std::string::npos);
    EXPECT_LT(out.find(waitLine(tries)), out.find("Messages written"));
    StatsHead head = headOf(board.read(kStatsName));
    EXPECT_EQ(head.header.current, 1);
    EXPECT_EQ(head.callerTotals.calls, 2);
    EXPECT_EQ(head.callerTotals.messages, 2);
}

TEST(StatsRunTest, GivesUpAfterFiftyAttemptsAndEndsWithStatus6) {
    REQUIRE_FAKETIME();
    tb::Node board;
    writeCallerSession(board, 1, 0, 0);
    ASSERT_EQ(tb::runProgram(board.options(1, kMorning)).status, 0);
    std::string before = board.read(kStatsName);
    writeCallerSession(board, 2, 1, 1);

    HeldFile other(board.workFile(kStatsName));
    ASSERT_TRUE(other.held);
    tb::RunOptions o = board.options(2);
    fastClock(o);
    tb::RunResult r = tb::runProgram(o);
    other.release();
    EXPECT_EQ(r.status, 6) << r.out;
    EXPECT_EQ(countOf(r.out, "Can't open "), 50);
    EXPECT_NE(r.out.find(waitLine(50)), std::string::npos);
    EXPECT_LT(r.out.find(waitLine(50)), r.out.find("Messages written"));  // the report follows
    EXPECT_EQ(board.read(kStatsName), before);
    EXPECT_FALSE(tb::fileExists(board.workFile("lastlog.002")));  // not stored: no marker
}

#ifdef _WIN32
// Under Wine the traced program refuses its first write and every later one,
// as a full disk would: the first write of these runs is one past the limit.
tb::RunResult runWithFileLimit(const tb::Node& board, int node, long /*limit*/) {
    return tb::runProgram(board.options(node, {}, {tb::kFaultHooks, "TB_DISK_FULL_AT=1"}));
}

#define REQUIRE_PRLIMIT()
#else
// Runs the program with files limited to limit bytes and SIGXFSZ ignored
// (ignored signals stay ignored across exec), so a write past the limit
// fails with EFBIG instead of killing the run.
const char* const kPrlimit = "/usr/bin/prlimit";

tb::RunResult runWithFileLimit(const tb::Node& board, int node, long limit) {
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    tb::RunOptions o = board.options(node);
    o.prefix = {kPrlimit, "--fsize=" + std::to_string(limit) + ":" + std::to_string(limit)};
    tb::RunResult result = tb::runProgram(o);
    sigaction(SIGXFSZ, &old, nullptr);
    return result;
}

#define REQUIRE_PRLIMIT() \
    if (!tb::fileExists(kPrlimit)) GTEST_SKIP() << "prlimit is not installed"
#endif

TEST(StatsRunTest, FailedCreationIsReportedAndLeavesNoFile) {
    REQUIRE_PRLIMIT();
    tb::Node board;
    writeCallerSession(board, 1, 1, 1);
    tb::RunResult r = runWithFileLimit(board, 1, 1000);
    EXPECT_EQ(r.status, 6) << r.out;
    EXPECT_NE(r.out.find("Can't write callerlg.dat\n"), std::string::npos) << r.out;
    EXPECT_LT(r.out.find("Can't write"), r.out.find("Messages written"));
    EXPECT_FALSE(tb::fileExists(board.workFile(kStatsName)));
    EXPECT_FALSE(tb::fileExists(board.workFile("lastlog.001")));
    // The next run, unlimited, starts afresh.
    tb::RunResult next = tb::runProgram(board.options(1));
    EXPECT_EQ(next.status, 0) << next.out;
    EXPECT_EQ(tb::fileSize(board.workFile(kStatsName)), static_cast<long>(kNewStatsFileSize));
}

TEST(StatsRunTest, FailedRecordWriteLeavesTheFileAsItWas) {
    REQUIRE_PRLIMIT();
    tb::Node board;
    for (int minute = 0; minute < 12; ++minute) {
        writeCallerSession(board, 1, 1, 0, minute);
        ASSERT_EQ(tb::runProgram(board.options(1)).status, 0);
    }
    std::string before = board.read(kStatsName);
    ASSERT_EQ(headOf(before).header.current, 11);
    // Slot 12 begins at byte 1948, beyond the limit; the head lies within it.
    writeCallerSession(board, 2, 5, 5);
    tb::RunResult r = runWithFileLimit(board, 2, 1000);
    EXPECT_EQ(r.status, 6) << r.out;
    EXPECT_NE(r.out.find("Can't write callerlg.dat\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Messages written"), std::string::npos);
    EXPECT_EQ(board.read(kStatsName), before);
}

// Each write and sync of an update refused in turn (the disk full, the
// device failing), until a run gets through: a refused one leaves every byte
// as it was, also the slot the record was going to, which in a full ring
// holds the oldest call.
TEST(StatsRunTest, RefusedWriteOrSyncOfAnUpdateLeavesTheFileAsItWas) {
    tb::Node board;
    writeCallerSession(board, 3, 1, 0);
    ASSERT_EQ(tb::runProgram(board.options(3)).status, 0);
    const std::string before = board.read(kStatsName);
    writeCallerSession(board, 1, 10, 0);
    int refused = 0;
    for (int n = 1; n < 20; ++n) {
        tb::RunResult r = tb::runProgram(
            board.options(1, {}, {tb::kFaultHooks, "TB_FAIL_AT=" + std::to_string(n)}));
        if (r.out.find("Can't write callerlg.dat\n") == std::string::npos) {
            // The refused call came after the statistics were stored.
            EXPECT_NE(board.read(kStatsName), before) << "N=" << n << ": " << r.out;
            // The record's slot write and sync, the head's write and sync.
            EXPECT_EQ(refused, 4);
            return;
        }
        ++refused;
        EXPECT_EQ(r.status, 6) << "N=" << n << ": " << r.out;
        ASSERT_EQ(board.read(kStatsName), before) << "N=" << n;
    }
    FAIL() << "no run got through";
}

// The session stored, then its new marker's write, sync or directory sync
// refused: the run says so in words and ends with status 6, never 0 with no
// marker on the disk.  The next run finds the session stored and mends the
// marker.
TEST(StatsRunTest, AMarkerThatCannotBeWrittenEndsTheRunWithStatus6) {
    for (int n = 5; n <= 7; ++n) {
        SCOPED_TRACE("refused call " + std::to_string(n));
        tb::Node board;
        board.clock = tb::boardClock();
        writeCallerSession(board, 3, 1, 0);
        ASSERT_EQ(tb::runProgram(board.options(3)).status, 0);
        writeCallerSession(board, 1, 10, 0);
        // The record's write and sync and the head's come first.
        tb::RunResult r = tb::runProgram(
            board.options(1, {}, {tb::kFaultHooks, "TB_FAIL_AT=" + std::to_string(n)}));
        EXPECT_EQ(r.status, 6) << r.out;
        EXPECT_NE(r.out.find("Callerlog Name: callerlg.dat\nCan't write lastlog.001: "),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("Messages written"), std::string::npos) << "the report follows";
        EXPECT_EQ(headOf(board.read(kStatsName)).callerTotals.calls, 2);
        EXPECT_FALSE(board.has("lastlog.001"));

        tb::RunResult next = tb::runProgram(board.options(1));
        EXPECT_EQ(next.status, 4) << next.out;
        EXPECT_EQ(headOf(board.read(kStatsName)).callerTotals.calls, 2);
        EXPECT_EQ(board.read("lastlog.001").size(), 8u);
    }
}

// Kept out of the ring, a session's marker goes before its statistics: its
// write or sync refused, nothing is stored, the marker is put back as it
// was, and the next run counts the session.
TEST(StatsRunTest, AMarkerRefusedAheadOfTheStatisticsStoresNothing) {
    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE("refused call " + std::to_string(n));
        tb::Node board;
        board.clock = tb::boardClock();
        writeCallerSession(board, 1, 1, 0, 5);
        ASSERT_EQ(tb::runProgram(board.options(1)).status, 0);
        writeCallerSession(board, 1, 2, 0, 6);
        tb::writeFile(board.workFile("noshow.1"), "USER NUMBER 01\r\n");
        const auto before = board.snapshot();
        tb::RunResult r = tb::runProgram(
            board.options(1, {}, {tb::kFaultHooks, "TB_FAIL_AT=" + std::to_string(n)}));
        EXPECT_EQ(r.status, 6) << r.out;
        EXPECT_NE(r.out.find("Callerlog Name: callerlg.dat\nCan't write lastlog.001: "),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("Messages written"), std::string::npos) << "the report follows";
        EXPECT_EQ(tb::differences(before, board.snapshot()), "");

        tb::RunResult next = tb::runProgram(board.options(1));
        EXPECT_EQ(next.status, 0) << next.out;
        EXPECT_EQ(headOf(board.read(kStatsName)).callerTotals.calls, 2);
        EXPECT_EQ(headOf(board.read(kStatsName)).header.current, 0);
    }
}

TEST(StatsRunTest, ManyNodesAtOnceLoseNothing) {
    REQUIRE_FAKETIME();
    constexpr int kNodes = 12;
    tb::Node board;
    for (int node = 1; node <= kNodes; ++node) writeCallerSession(board, node, node, 1);

    // All runs start while the file is held, so that they meet at its open.
    HeldFile other(board.workFile(kStatsName));
    ASSERT_TRUE(other.held);
    std::vector<fault::Started> children;
    for (int node = 1; node <= kNodes; ++node) {
        tb::RunOptions o = board.options(node);
        fastClock(o);
        children.push_back(fault::start(o));
    }
    std::string out;
    for (fault::Started& c : children) ASSERT_TRUE(fault::readUntil(c, waitLine(1), &out)) << out;
    other.release();

    std::map<int, int> storedNodes;
    int expectedDownloads = 0;
    for (int node = 1; node <= kNodes; ++node) {
        int status = fault::finished(children[node - 1], &out);
        ASSERT_TRUE(status == 0 || status == 6) << "node " << node << ": " << out;
        if (status == 0) {
            storedNodes[node] = 0;
            expectedDownloads += node;
        }
    }
    ASSERT_FALSE(storedNodes.empty());
    int stored = static_cast<int>(storedNodes.size());
    std::string f = board.read(kStatsName);
    ASSERT_EQ(f.size(), kNewStatsFileSize);
    StatsHead head = headOf(f);
    EXPECT_EQ(head.header.current, stored - 1);
    EXPECT_EQ(head.header.oldest, 0);
    EXPECT_EQ(head.header.lastSlot, 1000);
    EXPECT_EQ(head.callerTotals.calls, stored);
    EXPECT_EQ(head.callerTotals.messages, stored);
    EXPECT_EQ(head.callerTotals.downloads, expectedDownloads);
    EXPECT_EQ(head.callerTotals.downloadBytes, expectedDownloads * 1000);
    for (int slot = 0; slot < stored; ++slot) {
        int node = slotOf(f, slot).node;
        ASSERT_TRUE(storedNodes.count(node)) << "slot " << slot << " holds node " << node;
        ++storedNodes[node];
    }
    for (auto [node, times] : storedNodes) EXPECT_EQ(times, 1) << "node " << node;
    for (int slot = stored; slot <= 1000; ++slot)
        ASSERT_EQ(f.substr(ringSlotOffset(slot), kCallRecordSize),
                  std::string(kCallRecordSize, '\0'))
            << "slot " << slot;
}

// Ends a run of node 1 at its Nth write, for N = 1, 2, ... until a run gets
// through; after each, a run of node 2 must accept the file and find every
// earlier session still counted.
void interruptAtEachWrite(bool fileExistsBefore) {
    int crashes = 0;
    int cutsCounted = 0;  // cut after the head reached the disk
    for (int n = 1; n < 40; ++n) {
        tb::Node board;
        board.clock = tb::boardClock();
        int earlierDownloads = 0;
        int earlierCalls = 0;
        if (fileExistsBefore) {
            writeCallerSession(board, 3, 1, 0);
            ASSERT_EQ(tb::runProgram(board.options(3)).status, 0);
            earlierDownloads = 1;
            earlierCalls = 1;
        }
        writeCallerSession(board, 1, 10, 0);
        tb::RunResult cut = tb::runProgram(
            board.options(1, {}, {tb::kFaultHooks, "TB_CRASH_AT=" + std::to_string(n)}));
        bool completed = cut.status != 99;
        if (completed) {
            EXPECT_EQ(cut.status, 0) << "N=" << n << ": " << cut.out;
            // Each write and sync of the statistics was cut once; cuts before
            // the head was written lost the session, cuts after kept it.
            EXPECT_GE(crashes, fileExistsBefore ? 4 : 2);
            EXPECT_GT(cutsCounted, 0);
            EXPECT_LT(cutsCounted, crashes);
            return;
        }
        ++crashes;

        writeCallerSession(board, 2, 100, 0);
        tb::RunResult next = tb::runProgram(board.options(2));
        ASSERT_EQ(next.status, 0) << "after a cut at write " << n << ": " << next.out;
        std::string f = board.read(kStatsName);
        ASSERT_EQ(f.size(), kNewStatsFileSize) << "N=" << n;
        StatsHead head = headOf(f);
        int downloads = head.callerTotals.downloads + head.prevCallerTotals.downloads;
        int calls = head.callerTotals.calls + head.prevCallerTotals.calls;
        // The cut session is either wholly in the totals or not at all.
        bool cutCounted = downloads == earlierDownloads + 110;
        cutsCounted += cutCounted ? 1 : 0;
        EXPECT_TRUE(downloads == earlierDownloads + 100 || cutCounted)
            << "N=" << n << ": " << downloads;
        EXPECT_EQ(calls, earlierCalls + 1 + (cutCounted ? 1 : 0)) << "N=" << n;
        EXPECT_EQ(head.header.current, calls - 1) << "N=" << n;
        EXPECT_EQ(slotOf(f, head.header.current).node, 2) << "N=" << n;
        if (fileExistsBefore) {
            EXPECT_EQ(slotOf(f, 0).node, 3) << "N=" << n;
        }
    }
    FAIL() << "the run never got through";
}

TEST(StatsRunTest, CreationCutAtEachWriteIsTakenUpByTheNextRun) { interruptAtEachWrite(false); }

TEST(StatsRunTest, UpdateCutAtEachWriteLosesNoEarlierSession) { interruptAtEachWrite(true); }

}  // namespace
