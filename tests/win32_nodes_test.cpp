// Nodes on Windows: real runs of tallyback.exe and tallyback-stats.exe as
// processes of one Wine prefix, with other nodes' holds taken by this test
// process, a Wine process of the same prefix.  The faults that Wine cannot make (a kill at a
// chosen write, a full disk) and the ten-second pauses come from the test
// build's system calls in the traced programs (tests/hooks/fault_calls_win32.cpp:
// TB_CRASH_AT, TB_DISK_FULL_AT, TB_SLEEP_DIVISOR).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/errors.h"
#include "platform/path_resolve.h"
#include "record/call_record.h"
#include "stats/stats_format.h"
#include "support/caller_sessions.h"
#include "support/node.h"
#include "support/stats_bytes.h"
#include "support/test_util.h"
#include "support/win32_process.h"

namespace {

const char kStatsName[] = "callerlg.dat";  // Wine's volumes are not HPFS
const std::string kFastPauses = "TB_SLEEP_DIVISOR=1000";

// One caller session for node: files sent; minute tells sessions of one node
// apart (the run marker keys on the start).
void session(const tb::Node& board, int node, int downloads, int minute = 5) {
    tb::writeCallerSession(board, node, downloads, 0, minute);
}

// The environment of a run of node, for a run of the traced program started
// by hand (tb::spawn): with the board's clock, or the suite's, as a run of
// board.run has it.
std::vector<std::string> env(const tb::Node& board, int node,
                             const std::vector<std::string>& extra = {}) {
    tb::RunOptions o = board.options(node, {}, extra);
    o.program = TALLYBACK_BIN_TRACED;
    tb::clockForWine(o);
    std::vector<std::string> e = o.env;
    e.push_back("TZ=UTC");
    return e;
}

using tb::differences;
using tb::headOf;
using tb::slotOf;

using tb::countOf;

std::string waitLine(int attempt) { return tb::waitLine(kStatsName, attempt); }

// Another node's hold on a file, taken through the platform layer in this
// test process, a Wine process of the same prefix as the runs it keeps out.
struct Holder {
    HFILE file = 0;
    bool held = false;
    Holder(const std::string& path, const std::string& mode) {
        ULONG share = mode == "denywrite" ? OPEN_SHARE_DENYWRITE : OPEN_SHARE_DENYREADWRITE;
        ULONG access = mode == "denywrite" ? OPEN_ACCESS_READONLY : OPEN_ACCESS_READWRITE;
        ULONG action = 0;
        held = DosOpen(path.c_str(), &file, &action, 0, FILE_NORMAL,
                       OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS, access | share,
                       nullptr) == NO_ERROR;
    }
    void release() {
        if (held) DosClose(file);
        held = false;
    }
    ~Holder() { release(); }
};

tb::RunResult runViewer(const tb::Node& board) {
    tb::RunOptions o;
    o.program = TALLYBACK_BIN_STATS;
    o.cwd = board.work;
    o.env = {"TZ=UTC", tb::kFaultHooks, kFastPauses};
    o.args = {"--check"};
    return tb::runProgram(o);
}

// Share modes between processes: what a node or the viewer does while
// another process holds the statistics file or the run marker.
TEST(Win32Nodes, HeldFilesBetweenProcesses) {
    struct Case {
        const char* held;
        const char* mode;
        bool viewer;
        int status;
        bool stored;
    };
    const Case cases[] = {
        {kStatsName, "denyreadwrite", false, 6, false},  // a node's update: waited for, given up
        {kStatsName, "denywrite", false, 6, false},      // a viewer's read keeps the node out too
        {kStatsName, "denyreadwrite", true, 1,
         false},                                    // the viewer waits for a node, then gives up
        {kStatsName, "denywrite", true, 0, false},  // two viewers read side by side
        {"lastlog.002", "denyreadwrite", false, 0, true},  // a held marker is passed over
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.held) + " " + c.mode + (c.viewer ? " viewer" : " node"));
        tb::Node board;
        board.clock = tb::boardClock();
        session(board, 1, 0);
        ASSERT_EQ(board.run(1).status, 0);
        session(board, 2, 3);
        if (c.stored)
            tb::writeFile(board.workFile(c.held), "another!");  // another session's marker
        auto before = board.snapshot();  // a file held alone cannot be read meanwhile
        Holder other(board.workFile(c.held), c.mode);
        ASSERT_TRUE(other.held);
        tb::RunResult r =
            c.viewer ? runViewer(board) : board.run(2, {}, {tb::kFaultHooks, kFastPauses});
        other.release();
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        if (!c.viewer && c.status == 6) {
            EXPECT_EQ(countOf(r.out, "Can't open "), 50) << r.out;
            EXPECT_NE(r.out.find(waitLine(50)), std::string::npos);
        }
        auto after = board.snapshot();
        if (c.stored) {
            EXPECT_EQ(headOf(board.read(kStatsName)).callerTotals.calls, 2);
            // The statistics file alone changed.
            std::string d = differences(before, after);
            EXPECT_NE(d.find(std::string(kStatsName) + ": differs from byte "), std::string::npos)
                << d;
            EXPECT_EQ(std::count(d.begin(), d.end(), '\n'), 1) << d;
        } else {
            EXPECT_EQ(differences(before, after), "");
        }
    }
}

TEST(Win32Nodes, RunGoesOnOnceTheHolderLetsGo) {
    tb::Node board;
    board.clock = tb::boardClock();
    session(board, 1, 0);
    ASSERT_EQ(board.run(1).status, 0);
    session(board, 2, 4);
    Holder other(board.workFile(kStatsName), "denyreadwrite");
    ASSERT_TRUE(other.held);
    tb::WinChild run;
    ASSERT_TRUE(tb::spawn({TALLYBACK_BIN_TRACED}, env(board, 2, {kFastPauses}), board.work, &run));
    ASSERT_TRUE(tb::readUntil(run, waitLine(3))) << run.text;
    other.release();
    EXPECT_EQ(tb::finish(run), 0) << run.text;
    int tries = countOf(run.text, "Can't open ");
    EXPECT_GE(tries, 3);
    EXPECT_LT(tries, 50);
    StatsHead head = headOf(board.read(kStatsName));
    EXPECT_EQ(head.callerTotals.calls, 2);
    EXPECT_EQ(head.callerTotals.downloads, 4);
    EXPECT_EQ(slotOf(board.read(kStatsName), 1).node, 2);
}

// Nodes that find no statistics file make it at the same moment: one file
// results, and every session is in it once.
TEST(Win32Nodes, ManyNodesCreateTheFileAtOnce) {
    constexpr int kNodes = 8;
    tb::Node board;
    board.clock = tb::boardClock();
    for (int node = 1; node <= kNodes; ++node) session(board, node, node);
    std::vector<tb::WinChild> runs(kNodes);
    for (int node = 1; node <= kNodes; ++node)
        ASSERT_TRUE(tb::spawn({TALLYBACK_BIN_TRACED}, env(board, node, {kFastPauses}), board.work,
                              &runs[node - 1]));
    for (int node = 1; node <= kNodes; ++node)
        EXPECT_EQ(tb::finish(runs[node - 1]), 0) << "node " << node << ": " << runs[node - 1].text;

    std::string f = board.read(kStatsName);
    ASSERT_EQ(f.size(), kNewStatsFileSize);
    StatsHead head = headOf(f);
    EXPECT_EQ(head.callerTotals.calls, kNodes);
    EXPECT_EQ(head.callerTotals.downloads, kNodes * (kNodes + 1) / 2);
    EXPECT_EQ(head.header.current, kNodes - 1);
    std::set<int> nodes;
    for (int slot = 0; slot < kNodes; ++slot) nodes.insert(slotOf(f, slot).node);
    EXPECT_EQ(nodes.size(), static_cast<std::size_t>(kNodes));
    EXPECT_EQ(slotOf(f, kNodes).node, 0);
    // Nothing but the statistics and one marker per node.
    EXPECT_EQ(board.workFiles().size(), 1u + kNodes);
}

// A run ended at its Nth write or flush (N = 1, 2, ... until one gets
// through); after each, another node's run must accept the file and find
// every earlier session counted, the cut one wholly or not at all.
void cutAtEachWrite(bool fileExistsBefore) {
    int cuts = 0;
    int cutsCounted = 0;
    for (int n = 1; n < 40; ++n) {
        SCOPED_TRACE("cut at write " + std::to_string(n));
        tb::Node board;
        board.clock = tb::boardClock();
        int earlier = 0;
        if (fileExistsBefore) {
            session(board, 3, 1);
            ASSERT_EQ(board.run(3).status, 0);
            earlier = 1;
        }
        session(board, 1, 10);
        tb::RunResult cut = board.run(1, {}, {tb::kFaultHooks, "TB_CRASH_AT=" + std::to_string(n)});
        if (cut.status != 99) {
            EXPECT_EQ(cut.status, 0) << cut.out;
            EXPECT_GE(cuts, fileExistsBefore ? 4 : 2);
            EXPECT_GT(cutsCounted, 0);
            EXPECT_LT(cutsCounted, cuts);
            return;
        }
        ++cuts;
        session(board, 2, 100);
        tb::RunResult next = board.run(2);
        ASSERT_EQ(next.status, 0) << next.out;
        std::string f = board.read(kStatsName);
        ASSERT_EQ(f.size(), kNewStatsFileSize);
        StatsHead head = headOf(f);
        int downloads = head.callerTotals.downloads;
        bool counted = downloads == earlier + 110;
        cutsCounted += counted ? 1 : 0;
        EXPECT_TRUE(downloads == earlier + 100 || counted) << downloads;
        EXPECT_EQ(head.callerTotals.calls, earlier + 1 + (counted ? 1 : 0));
        EXPECT_EQ(slotOf(f, head.header.current).node, 2);
    }
    FAIL() << "the run never got through";
}

TEST(Win32Nodes, CreationCutAtEachWriteIsTakenUpByTheNextRun) { cutAtEachWrite(false); }

TEST(Win32Nodes, UpdateCutAtEachWriteLosesNoEarlierSession) { cutAtEachWrite(true); }

// A run that makes the statistics file removes what dead runs left of their
// own creations, but not a temporary that a living run holds, nor any name
// of another form.
TEST(Win32Nodes, CreationRemovesOnlyDeadRunsTemporaries) {
    tb::Node board;
    session(board, 1, 2);
    const std::string dead = ".callerlg.dat.tb4242-0";
    const std::string living = ".callerlg.dat.tb4243-7";
    const std::string others[] = {".callerlg.dat.tbx-1", ".callerlg.dat.tb12-",
                                  "callerlg.dat.tb5-5", ".lastlog.002.tb9-9"};
    for (const std::string& name : {dead, living}) tb::writeFile(board.workFile(name), "partial");
    for (const std::string& name : others) tb::writeFile(board.workFile(name), "someone's");
    Holder run(board.workFile(living), "denyreadwrite");
    ASSERT_TRUE(run.held);

    tb::RunResult r = board.run(1);
    run.release();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(tb::fileSize(board.workFile(kStatsName)), static_cast<long>(kNewStatsFileSize));
    EXPECT_FALSE(tb::fileExists(board.workFile(dead)));
    EXPECT_EQ(tb::readFile(board.workFile(living)), "partial");
    for (const std::string& name : others)
        EXPECT_EQ(tb::readFile(board.workFile(name)), "someone's") << name;
}

// A full disk at the write of a new file and at the record of an update:
// the run says it could not write, and the directory is as it was.
TEST(Win32Nodes, DiskFullLeavesEveryFileAsItWas) {
    for (bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "update" : "creation");
        tb::Node board;
        board.clock = tb::boardClock();
        if (existing) {
            session(board, 3, 1);
            ASSERT_EQ(board.run(3).status, 0);
        }
        session(board, 1, 10);
        auto before = board.snapshot();
        tb::RunResult r = board.run(1, {}, {tb::kFaultHooks, "TB_DISK_FULL_AT=1"});
        EXPECT_EQ(r.status, 6) << r.out;
        EXPECT_NE(r.out.find(std::string("Can't write ") + kStatsName + "\n"), std::string::npos)
            << r.out;
        EXPECT_EQ(differences(before, board.snapshot()), "");
        tb::RunResult next = board.run(1);
        EXPECT_EQ(next.status, 0) << next.out;
        EXPECT_EQ(headOf(board.read(kStatsName)).callerTotals.calls, existing ? 2 : 1);
    }
}

// Board-form names as the board writes them: the drive's own paths, and a
// drive letter remapped by TALLYBACK_DRIVE_X.
TEST(Win32Nodes, BoardFormPaths) {
    tb::Node board;
    std::filesystem::create_directory(board.workFile("PCB"));
    std::string native = std::filesystem::path(board.workFile("PCB")).make_preferred().string();
    struct Case {
        std::string pcbdat;
        std::string logBase;
        std::vector<std::string> env;
    };
    const Case cases[] = {
        {native + "\\BOARD.DAT", native + "\\CALLER", {}},
        {"Q:\\PCB\\BOARD.DAT", "Q:\\PCB\\CALLER", {"TALLYBACK_DRIVE_Q=" + board.work}},
        {"q:PCB\\board.dat", "Q:\\pcb\\caller", {"TALLYBACK_DRIVE_Q=" + board.work + "\\"}},
    };
    int stored = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pcbdat);
        tb::writeFile(board.workFile("PCB/BOARD.DAT"), tb::boardConfig(c.logBase, "10"));
        session(board, 1, 1, stored);
        // The board wrote the log under its own name for node 1.
        std::filesystem::rename(board.callerLogOf(1), board.workFile("PCB/CALLER1"));
        tb::RunOptions o;
        o.cwd = board.work;
        o.env = {"PCBDAT=" + c.pcbdat, "PCBNODE=1", "TZ=UTC"};
        o.env.insert(o.env.end(), c.env.begin(), c.env.end());
        tb::RunResult r = tb::runProgram(o);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(headOf(board.read(kStatsName)).callerTotals.calls, ++stored) << r.out;
    }
}

// Names from the board are in its code page: a caller log in a folder whose
// name holds a letter beyond ASCII ("KÖLN", Ö being 0x99 in code page 437)
// is found under the name the board configuration gives in those bytes.
TEST(Win32Nodes, BoardNamesInTheBoardsCodePage) {
    tb::Node board;
    std::filesystem::path folder = std::filesystem::path(board.board) / L"K\u00D6LN";
    std::filesystem::create_directory(folder);
    board.configure(board.board + "\\K\x99LN\\CALLER");
    session(board, 1, 3);
    std::filesystem::rename(board.callerLogOf(1), folder / L"CALLER1");
    tb::RunResult r = board.run(1);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(headOf(board.read(kStatsName)).callerTotals.downloads, 3) << r.out;
}

TEST(Win32Paths, BoardNamesOnWindows) {
    DriveDirectories drives;
    drives.directory['D' - 'A'] = "E:\\boards\\one";
    drives.directory['F' - 'A'] = "G:\\";
    struct Case {
        const char* board;
        const char* host;
    } cases[] = {
        {"C:\\PCB\\CALLER", "C:\\PCB\\CALLER"},  // native: as it stands
        {"d:\\PCB\\CALLER3", "E:\\boards\\one\\PCB\\CALLER3"},
        {"D:PCB\\MAIN", "E:\\boards\\one\\PCB\\MAIN"},  // no current directory per drive
        {"D:\\", "E:\\boards\\one\\"},
        {"F:\\X", "G:\\X"},
        {"\\PCB\\X", "\\PCB\\X"},
        {"callerlog.dat", "callerlog.dat"},
        {"sub\\file", "sub\\file"},
    };
    for (const auto& c : cases) EXPECT_EQ(boardPathToHost(c.board, drives), c.host) << c.board;
    EXPECT_EQ(driveDirectory(drives, 'c'), "C:\\");
    EXPECT_EQ(driveDirectory(drives, 'D'), "E:\\boards\\one");
}

TEST(Win32Errors, SystemCodesAsBoardCodes) {
    struct Case {
        unsigned long win32;
        ErrnoContext context;
        APIRET board;
    } cases[] = {
        {2, ErrnoContext::open, ERROR_FILE_NOT_FOUND},
        {5, ErrnoContext::open, ERROR_ACCESS_DENIED},
        {32, ErrnoContext::open, ERROR_SHARING_VIOLATION},
        {80, ErrnoContext::open, ERROR_OPEN_FAILED},   // the file exists
        {183, ErrnoContext::open, ERROR_OPEN_FAILED},  // already exists
        {112, ErrnoContext::write, ERROR_DISK_FULL},
        {1295, ErrnoContext::write, ERROR_DISK_FULL},  // quota
        {267, ErrnoContext::open, ERROR_PATH_NOT_FOUND},
        {131, ErrnoContext::other, ERROR_NEGATIVE_SEEK},
        {1117, ErrnoContext::read, ERROR_READ_FAULT},  // an I/O device error
        {1117, ErrnoContext::write, ERROR_WRITE_FAULT},
        {1117, ErrnoContext::open, ERROR_OPEN_FAILED},
    };
    for (const auto& c : cases) EXPECT_EQ(apiretFromWin32(c.win32, c.context), c.board) << c.win32;
}

}  // namespace
