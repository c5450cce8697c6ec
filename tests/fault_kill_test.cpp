// Runs killed for real while they create the statistics file and the run
// marker: ended at each write and sync in turn (the traced program's
// countdown), and by SIGKILL at random moments; many nodes creating at once.
// Each is tried where the host makes new files without a name, and where it
// makes them under hidden temporary names (TB_NAMED_TEMPORARIES=1, as on a
// file system without O_TMPFILE), and where it makes them under their own
// names and fills them in place (TB_NAMED_TEMPORARIES=2, as on exFAT through
// FUSE).  Windows makes every new file under a hidden temporary name, so
// under Wine the runs are of that way alone, without and with a sysop's
// empty statistics file; the kills at random moments and the clean-up of
// other processes' temporaries stay Linux's (signals, a holder process, the
// age of a temporary).  After a kill the files are absent or whole, or,
// filled in place, hold nothing yet; the next run stores the session and
// leaves nothing else in the working directory.
#include "fault_node.h"

#include <sys/stat.h>
#include <utime.h>
#ifndef _WIN32
#include <signal.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>

#include "platform/temp_name.h"
#include "record/call_record.h"
#include "stats/stats_format.h"
#include "support/stats_bytes.h"
#ifndef _WIN32
#include "support/file_holder.h"
#endif

namespace {

using tb::Node;

// How a run makes its new files.
struct Maker {
    const char* what;
    bool named;            // under temporary names, which a kill can leave behind
    bool emptyStatsFile;   // the sysop made an empty statistics file beforehand
    bool inPlace = false;  // under their own names, filled in place
};

#ifdef _WIN32
const Maker kMakers[] = {
    {"named temporaries", true, false},
    {"a sysop's empty statistics file", true, true},
};
#else
const Maker kMakers[] = {
    {"nameless new files", false, false},
    {"named temporaries", true, false},
    {"a sysop's empty statistics file", false, true},
    {"made under their names, filled in place", false, false, true},
};
#endif

tb::RunOptions runOf(const Node& node, const Maker& maker, const std::vector<std::string>& env = {},
                     int nodeNumber = 1, const std::vector<std::string>& prefix = {}) {
    tb::RunOptions o = node.options(nodeNumber, prefix, env);
    o.program = TALLYBACK_BIN_TRACED;
    if (maker.named) o.env.push_back("TB_NAMED_TEMPORARIES=1");
    if (maker.inPlace) o.env.push_back("TB_NAMED_TEMPORARIES=2");
    return o;
}

// ".NAME.tbPID-N", the layer's hidden temporary names, of any file.
bool isTemporary(const std::string& name) {
    TemporaryParts parts;
    return parseTemporaryName(name, &parts);
}

using tb::headOf;

bool zeroHead(const std::string& file) {
    return file.find_first_not_of('\0') >= std::min(file.size(), kStatsHeadSize);
}

// What a killed run left: checked, and whether it had stored the session.
struct AfterKill {
    bool stored = false;  // the statistics file holds the session
    bool marked = false;  // the marker names it
    int temporaries = 0;  // left by a named-temporary run
};

AfterKill checkAfterKill(const Node& node, const Maker& maker) {
    AfterKill after;
    for (const std::string& name : node.workFiles()) {
        SCOPED_TRACE(name);
        std::string bytes = tb::readFile(node.workFile(name));
        if (name == fault::kStatsName) {
            if ((maker.emptyStatsFile || maker.inPlace) && zeroHead(bytes)) {
                // The initialisation had not reached the head: nothing stored yet.
                EXPECT_LE(bytes.size(), static_cast<std::size_t>(fault::kNewStatsSize));
                continue;
            }
            EXPECT_EQ(static_cast<std::size_t>(fault::kNewStatsSize), bytes.size())
                << "a short file";
            StatsHead head = headOf(bytes);
            EXPECT_EQ(1000, head.header.lastSlot);
            EXPECT_EQ(1, head.callerTotals.calls);
            after.stored = true;
        } else if (name == "lastlog.001") {
            // Filled in place, a marker may be cut short: it then never
            // matches, as a marker shorter than 8 bytes never does.
            if (maker.inPlace && bytes.size() < 8u) continue;
            EXPECT_EQ(8u, bytes.size()) << "a short marker";
            after.marked = true;
        } else {
            // Made in place, a file is first tried under a temporary name
            // for a rename that refuses a taken name.
            EXPECT_TRUE((maker.named || maker.inPlace) && isTemporary(name)) << "left behind";
            ++after.temporaries;
        }
    }
    // Statistics first, marker after: a marker never names a session the
    // statistics lack.
    EXPECT_TRUE(after.stored || !after.marked);
    return after;
}

// Sets the temporaries' times back two hours: the next run comes later, and
// a temporary that young could still be a living run's on another machine.
void ageTemporaries(const Node& node) {
    for (const std::string& name : node.workFiles()) {
        if (!isTemporary(name)) continue;
        struct utimbuf times;
        times.actime = times.modtime = time(nullptr) - 7200;
        utime(node.workFile(name).c_str(), &times);
    }
}

// The run after the kill, over the same session: it stores it unless it is
// stored already, which the marker tells, or, where the kill fell between
// the statistics and the marker, the newest record; then the marker is
// mended.  Whatever a killed run left is cleared away, once old enough.
void checkNextRun(const Node& node, const Maker& maker, const AfterKill& after) {
    ageTemporaries(node);
    tb::RunResult next = tb::runProgram(runOf(node, maker));
    EXPECT_EQ(after.stored ? 4 : 0, next.status) << next.out;
    EXPECT_NE(std::string::npos,
              next.out.find(after.stored ? "Log already exists, stopped\n" : "User: JOHN DOE\n"))
        << next.out;
    EXPECT_EQ((std::set<std::string>{fault::kStatsName, "lastlog.001"}), node.workFiles());
    std::string file = node.read(fault::kStatsName);
    ASSERT_EQ(static_cast<std::size_t>(fault::kNewStatsSize), file.size());
    StatsHead head = headOf(file);
    EXPECT_EQ(1, head.callerTotals.calls) << "counted twice";
    EXPECT_EQ(0, head.header.current);
    EXPECT_EQ(8u, node.read("lastlog.001").size());
}

void prepare(Node& node, const Maker& maker) {
    fault::sessions(node, {{"JOHN DOE", 600}});
    if (maker.emptyStatsFile) {
        tb::writeFile(node.workFile(fault::kStatsName), "");
#ifndef _WIN32
        chmod(node.workFile(fault::kStatsName).c_str(), 0640);
#endif
    }
}

// The sysop's file keeps its owner and permissions whatever happened (on
// Windows the directory's, which no run changes).
void checkModeKept([[maybe_unused]] const Node& node, const Maker& maker) {
    if (!maker.emptyStatsFile) return;
#ifndef _WIN32
    struct stat st;
    ASSERT_EQ(0, stat(node.workFile(fault::kStatsName).c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 0777);
#endif
}

TEST(FaultKillTest, CreationEndedAtEachWriteAndSync) {
    for (const Maker& maker : kMakers) {
        SCOPED_TRACE(maker.what);
        int cuts = 0;
        for (int n = 1;; ++n) {
            ASSERT_LT(n, 40) << "the run never got through";
            SCOPED_TRACE("ended at write or sync " + std::to_string(n));
            Node node;
            prepare(node, maker);
            tb::RunResult cut = tb::runProgram(
                runOf(node, maker, {tb::kFaultHooks, "TB_CRASH_AT=" + std::to_string(n)}));
            if (cut.status != 99) {
                EXPECT_EQ(0, cut.status) << cut.out;
                EXPECT_EQ((std::set<std::string>{fault::kStatsName, "lastlog.001"}),
                          node.workFiles());
                break;
            }
            ++cuts;
            AfterKill after = checkAfterKill(node, maker);
            checkNextRun(node, maker, after);
            checkModeKept(node, maker);
        }
        // The statistics file's write and sync, the marker's write and sync,
        // and the directory's syncs: every one was cut once.
        EXPECT_GE(cuts, maker.emptyStatsFile ? 6 : 5);
        RecordProperty(std::string("cuts, ") + maker.what, cuts);
    }
}

#ifndef _WIN32
// SIGKILL at a random moment of the run; TB_KILL_RUNS sets how many per way
// of making files (bench/kill_stress.sh runs thousands).
TEST(FaultKillTest, CreationKilledAtRandomMoments) {
    const char* runsText = std::getenv("TB_KILL_RUNS");
    const int runs = runsText != nullptr ? std::atoi(runsText) : 40;
    std::mt19937 random(20260122);
    for (const Maker& maker : kMakers) {
        SCOPED_TRACE(maker.what);
        int killed = 0, stored = 0, marked = 0, temporaries = 0;
        for (int i = 0; i < runs; ++i) {
            Node node;
            prepare(node, maker);
            // A whole run takes a few milliseconds; kills spread over them.
            tb::Background child = tb::startProgram(runOf(node, maker));
            usleep(static_cast<useconds_t>(random() % 4000));
            kill(child.pid, SIGKILL);
            if (tb::finishProgram(child) == 128 + SIGKILL) ++killed;
            AfterKill after = checkAfterKill(node, maker);
            stored += after.stored;
            marked += after.marked;
            temporaries += after.temporaries;
            checkNextRun(node, maker, after);
            checkModeKept(node, maker);
            if (HasFailure()) FAIL() << "after kill " << i;
        }
        std::printf(
            "%s: %d runs, %d killed, %d had stored the session, %d had marked it, "
            "%d temporaries left and cleared\n",
            maker.what, runs, killed, stored, marked, temporaries);
        RecordProperty(std::string("killed, ") + maker.what, killed);
    }
}

#endif

// Twelve nodes start at once on a board without a statistics file: exactly
// one file results, every session is in it once, and nothing else is left.
TEST(FaultKillTest, ManyNodesCreatingAtOnce) {
    constexpr int kNodes = 12;
    for (const Maker& maker : kMakers) {
        SCOPED_TRACE(maker.what);
        for (int round = 0; round < 3; ++round) {
            Node node;
            prepare(node, maker);
            for (int n = 1; n <= kNodes; ++n) {
                std::vector<std::string> lines = {"*"};
                for (const std::string& line :
                     fault::sessionLines("CALLER " + std::to_string(n), n))
                    lines.push_back(line);
                node.writeCallerLog(n, lines);
            }
            // The nodes that wait, wait 10 ms.
            std::vector<fault::Started> children;
            for (int n = 1; n <= kNodes; ++n)
                children.push_back(
                    fault::start(runOf(node, maker, fault::fastPauses(), n, fault::fastClock())));
            for (fault::Started& child : children) {
                std::string out;
                EXPECT_EQ(0, fault::finished(child, &out)) << out;
            }

            std::set<std::string> expected = {fault::kStatsName};
            char marker[20];
            for (int n = 1; n <= kNodes; ++n) {
                std::snprintf(marker, sizeof marker, "lastlog.%03d", n);
                expected.insert(marker);
            }
            EXPECT_EQ(expected, node.workFiles());
            std::string file = tb::readFile(node.workFile(fault::kStatsName));
            ASSERT_EQ(static_cast<std::size_t>(fault::kNewStatsSize), file.size());
            StatsHead head = headOf(file);
            EXPECT_EQ(kNodes, head.callerTotals.calls);
            EXPECT_EQ(kNodes - 1, head.header.current);
            std::set<int> nodes;
            for (int slot = 0; slot < kNodes; ++slot) {
                unsigned char bytes[kCallRecordSize];
                std::memcpy(bytes, file.data() + ringSlotOffset(slot), kCallRecordSize);
                nodes.insert(decodeCallRecord(bytes).node);
            }
            EXPECT_EQ(static_cast<std::size_t>(kNodes), nodes.size()) << "a session stored twice";
            checkModeKept(node, maker);
        }
    }
}

#ifndef _WIN32
// A run that makes a file clears the temporaries that killed runs left of
// that file, and nothing else: not one that a living process holds, not one
// young enough to be a living run's on another machine, not another file's,
// not a name of any other form.
TEST(FaultKillTest, LeftoverTemporariesGoOnlyWhenNoOneHoldsThem) {
    for (const Maker& maker : kMakers) {
        SCOPED_TRACE(maker.what);
        Node node;
        prepare(node, maker);
        const std::vector<std::string> dead = {".callerlg.dat.tb4000000-0", ".lastlog.001.tb12-3"};
        const std::string held = ".callerlg.dat.tb4000001-1";
        const std::string young = ".callerlg.dat.tb4000002-2";
        const std::string node2s = ".lastlog.002.tb7-0";  // node 2's marker's
        const std::set<std::string> others = {
            ".callerlg.dat.tb12", "callerlg.dat.tb1-2", ".callerlg.dat.tbx-1", ".tb1-2", ".notes",
            ".notes.txt.tb1-1"};
        for (const std::string& name : dead) tb::writeFile(node.workFile(name), "left");
        for (const std::string& name : others) tb::writeFile(node.workFile(name), "theirs");
        mkdir(node.workFile(".dir.tb1-2").c_str(), 0755);
        tb::writeFile(node.workFile(held), "in use");
        tb::writeFile(node.workFile(node2s), "left");
        ageTemporaries(node);
        tb::writeFile(node.workFile(young), "being made");
        tb::FileHolder holder;
        ASSERT_TRUE(holder.start(node.workFile(held)));

        ASSERT_EQ(0, tb::runProgram(runOf(node, maker)).status);
        std::set<std::string> expected = others;
        expected.insert({fault::kStatsName, "lastlog.001", ".dir.tb1-2", held, young, node2s});
        // The sysop's file is not made, so its leftovers are not looked at.
        if (maker.emptyStatsFile) expected.insert(dead[0]);
        EXPECT_EQ(expected, node.workFiles());
        for (const std::string& name : others)
            EXPECT_EQ("theirs", tb::readFile(node.workFile(name)));

        // Node 2's first marker takes its own leftover, and not the
        // statistics file's, now let go.
        holder.stop();
        tb::writeFile(node.callerLogOf(2), tb::readFile(node.callerLogOf(1)));
        ASSERT_EQ(0, tb::runProgram(runOf(node, maker, {}, 2)).status);
        expected.erase(node2s);
        expected.insert("lastlog.002");
        EXPECT_EQ(expected, node.workFiles());
    }
}
#endif

}  // namespace
