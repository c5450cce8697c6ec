// Runs on a disk that fills up in the middle of the statistics update.  On
// Linux the size a file may reach is limited (RLIMIT_FSIZE through prlimit)
// and SIGXFSZ ignored, so each write past the limit fails as on a full disk,
// some after writing part of what they were given; under Wine the traced
// program refuses its Nth write as a full disk would (TB_FAIL_AT).  The
// run says so ("Can't write"), ends with status 6 after the report, keeps its
// run marker as it was, and leaves the statistics file as it was, for the
// next run, with room again, to update.
#include "fault_node.h"
#include "support/stats_bytes.h"

#include <cstring>

#include "platform/dos.h"
#include "record/call_record.h"
#include "stats/stats_format.h"

namespace {

using tb::Node;

bool has(const std::string& out, const std::string& text) {
    return out.find(text) != std::string::npos;
}

// Where the disk is full: what runs before the program, and what goes into
// its environment.
struct FullDisk {
    std::vector<std::string> prefix;
    std::vector<std::string> env;
};

#ifdef _WIN32
// The program's write or flush number at refused as on a full disk (or a
// failing device, for a flush).  What it writes after that, putting back
// what it had changed, goes over bytes the file has already, which a full
// disk still takes: so that one call alone.
FullDisk fullFrom(long at) { return {{}, {tb::kFaultHooks, "TB_FAIL_AT=" + std::to_string(at)}}; }

#define REQUIRE_PRLIMIT()
#else
// Files limited to at bytes; the shell ignores SIGXFSZ for the program it
// becomes (an ignored signal stays ignored across exec).
FullDisk fullFrom(long at) {
    std::string n = std::to_string(at);
    return {{fault::kPrlimit, "--fsize=" + n + ":" + n, "--", "/bin/sh", "-c",
             "trap '' XFSZ; exec \"$0\" \"$@\""},
            {}};
}

#define REQUIRE_PRLIMIT() \
    if (!tb::fileExists(fault::kPrlimit)) GTEST_SKIP() << "prlimit is not installed"
#endif

tb::RunResult runOnFullDisk(const Node& node, long at) {
    FullDisk full = fullFrom(at);
    return node.run(1, full.prefix, full.env);
}

using tb::headOf;

// A node whose statistics file holds `stored` sessions; a new session waits
// in its caller log.
void prepare(Node& node, int stored, const std::string& noShow1 = "") {
    for (int i = 0; i < stored; ++i) {
        fault::sessions(node, {{"CALLER " + std::to_string(i), i}});
        ASSERT_EQ(0, node.run(1).status);
    }
    fault::sessions(node, {{"LAST CALLER", 1000}});
    if (!noShow1.empty()) tb::writeFile(node.workFile("noshow.1"), noShow1);
}

void expectNotStored(const tb::RunResult& r,
                     const std::string& message = "Can't write callerlg.dat\n") {
    EXPECT_EQ(6, r.status) << r.out << r.err;
    EXPECT_TRUE(has(r.out, message)) << r.out;
    EXPECT_LT(r.out.find("Can't write"), r.out.find("Messages written"));
    EXPECT_TRUE(has(r.out, "User: LAST CALLER\n"));
    EXPECT_EQ("", r.err);
}

// Then the disk has room again: the next run stores the session it missed.
void expectTakenUpLater(const Node& node, int storedBefore) {
    tb::RunResult next = node.run(1);
    ASSERT_EQ(0, next.status) << next.out;
    std::string file = tb::readFile(node.workFile(fault::kStatsName));
    ASSERT_EQ(static_cast<std::size_t>(fault::kNewStatsSize), file.size());
    StatsHead head = headOf(file);
    EXPECT_EQ(storedBefore, head.header.current);  // the slot after the last stored one
    EXPECT_EQ(storedBefore + 1, head.callerTotals.calls);
    unsigned char slot[kCallRecordSize];
    std::memcpy(slot, file.data() + ringSlotOffset(head.header.current), kCallRecordSize);
    EXPECT_STREQ("LAST CALLER", decodeCallRecord(slot).user);
}

TEST(FaultDiskTest, DiskFullWhileCreatingLeavesNoFile) {
    REQUIRE_PRLIMIT();
#ifdef _WIN32
    // The ring's write, and the head's: before the file has its name.
    const long limits[] = {1L, 2L};
#else
    // The limit falls at the start, inside the head, inside the record's
    // slot, and in the blank ring.
    const long limits[] = {1L, 200L, 400L, 70000L, fault::kNewStatsSize - 1};
#endif
    for (long limit : limits) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        Node node;
        prepare(node, 0);
        auto before = node.snapshot();
        expectNotStored(runOnFullDisk(node, limit));
        EXPECT_EQ("",
                  fault::differences(before, node.snapshot()));  // no statistics file, no marker
        expectTakenUpLater(node, 0);
    }
}

TEST(FaultDiskTest, DiskFullWhileUpdatingLeavesTheFileAsItWas) {
    REQUIRE_PRLIMIT();
    // Three sessions stored: the new one goes to slot 3, bytes 760 to 891.
    // Limits inside that slot would cut its write short; limits below it
    // refuse it (under Wine: the record's write, the run's first).  Either
    // way the file, head and ring, stays as it was.
#ifdef _WIN32
    const long limits[] = {1L};
#else
    const long limits[] = {400L, 760L, 800L, 891L};
#endif
    for (long limit : limits) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        Node node;
        node.clock = tb::boardClock();
        prepare(node, 3);
        auto before = node.snapshot();
        expectNotStored(runOnFullDisk(node, limit));
        EXPECT_EQ("", fault::differences(before, node.snapshot()));
        expectTakenUpLater(node, 3);
    }
}

// A write that the file-size limit would cut short is refused whole, so no
// torn block is left: not over the oldest record of a full ring, and not as a
// torn head (new totals without the run's marker, so that the next run would
// count the session again).
TEST(FaultDiskTest, DiskFullInAFullRingKeepsTheOldestRecord) {
    REQUIRE_PRLIMIT();
    // Three sessions stored, and the ring cut to those three slots: the new
    // record goes over the oldest, in slot 0 (bytes 364 to 495), which the
    // head still names until the update is through.
#ifdef _WIN32
    const long limits[] = {1L};
#else
    const long limits[] = {364L, 400L, 495L};
#endif
    for (long limit : limits) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        Node node;
        prepare(node, 3);
        std::string stats = node.workFile(fault::kStatsName);
        std::string file = tb::readFile(stats);
        file[8] = 2;  // lastSlot 2
        file[9] = 0;
        tb::writeFile(stats, file);
        auto before = node.snapshot();
        expectNotStored(runOnFullDisk(node, limit));
        EXPECT_EQ("", fault::differences(before, node.snapshot()));
    }
}

TEST(FaultDiskTest, DiskFullWhileWritingTheHeadDamagesNothing) {
    REQUIRE_PRLIMIT();
    // A user in noshow.1 is counted but kept out of the ring, so the head is
    // the only write of the statistics; the limit cuts it short.  Its marker
    // goes first: below 8 bytes it is refused, and the statistics are not
    // touched; above, it is put back when the statistics fail.  Under Wine
    // each write and flush is refused in turn, from the marker's on, until
    // a run gets past the statistics.
#ifdef _WIN32
    int refused = 0;
    for (long limit = 1;; ++limit) {
        ASSERT_LT(limit, 20) << "no run got through";
#else
    for (long limit : {1L, 12L, 100L, 363L}) {
#endif
        SCOPED_TRACE("limit " + std::to_string(limit));
        Node node;
        node.clock = tb::boardClock();
        prepare(node, 2, "LAST CALLER\n");
        auto before = node.snapshot();
        tb::RunResult r = runOnFullDisk(node, limit);
#ifdef _WIN32
        if (r.status == 0) {
            EXPECT_GE(refused, 3) << "the marker's write and flush, the head's write";
            break;
        }
        ++refused;
        bool marker = has(r.out, "Can't write lastlog.001: ");
        expectNotStored(r, marker ? "Can't write lastlog.001: " : "Can't write callerlg.dat\n");
#else
        expectNotStored(r, limit < 8 ? "Can't write lastlog.001: file too large\n"
                                     : "Can't write callerlg.dat\n");
#endif
        EXPECT_EQ("", fault::differences(before, node.snapshot()));
        // With room again the next run counts it, out of the ring.
        tb::RunResult next = node.run(1);
        ASSERT_EQ(0, next.status) << next.out;
        EXPECT_EQ(3, headOf(node.read(fault::kStatsName)).callerTotals.calls);
        EXPECT_EQ(1, headOf(node.read(fault::kStatsName)).header.current);
    }
}

}  // namespace
