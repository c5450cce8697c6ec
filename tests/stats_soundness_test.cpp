// One rule for the statistics file, seen from both programs: each file state
// is given to tallyback-stats --check and to a run of tallyback, and the
// viewer's verdict must be what the writer did with the file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/node.h"
#include "support/stats_bytes.h"
#include "support/test_util.h"
#include "viewer_fixture.h"

using namespace viewer_test;

namespace {

// Builds a list of statistics files, from intact ones to short or contradictory ones, and drives
// both programs over them in a fresh node. The viewer judges the bytes first and must leave them
// unchanged; then a run with one waiting session tries to update those same bytes. The expected
// verdict picks which after-effects are checked: an update in place, a first initialisation, or a
// refusal that leaves the file and the run marker alone. A second test lets the writer make its
// own file in far time zones and has the viewer check the result.
const char* const kStatsName = "callerlg.dat";  // no Linux file system is HPFS

// Sound files are updated in place, Empty ones are initialised as new, and Damaged ones are
// refused with status 6.
enum class Verdict { Sound, Empty, Damaged };

struct FileState {
    const char* name;
    std::string bytes;
    Verdict verdict;
};

// Starts from the same fixture as the sound case and edits the head before the bytes are made, so
// a case differs from it by that change alone. The parameter is a plain function pointer, so a
// lambda passed here cannot capture anything.
std::string withHead(void (*change)(StatsFixture&)) {
    StatsFixture f = partlyFilled(3);
    change(f);
    return f.bytes();
}

std::vector<FileState> states() {
    const std::string sound = partlyFilled(3).bytes();
    return {
        {"sound", sound, Verdict::Sound},
        {"padded with Ctrl-Z past the ring", sound + std::string(112, '\x1a'), Verdict::Sound},
        {"one byte past the ring", sound + '\0', Verdict::Sound},
        {"a ring of three slots in a longer file", withHead([](StatsFixture& f) {
             // Current 2, oldest 0 and lastSlot 2 describe a full ring in slots 0 to 2; whatever
             // follows slot 2 is then trailing data that an update must keep.
             f.head.header = {2, 0, 2};
         }),
         Verdict::Sound},
        {"stamp late in a UTC day, date of the next day", withHead([](StatsFixture& f) {
             f.head.mailTotals = sampleTotals(1);
             // The stamp stays within its UTC day while the date names the next one, as a node
             // ahead of UTC would write it, so a date one day off its stamp's UTC day still has to
             // pass.
             f.head.mailTotals.stamp += 11 * 3600;
             setDate(f.head.mailTotals.date, "11-02-124");
         }),
         Verdict::Sound},
        {"empty", "", Verdict::Empty},
        {"a first initialisation stopped before its head",
         std::string(kStatsHeadSize, '\0') + sound.substr(kStatsHeadSize, kCallRecordSize) +
             std::string(kNewStatsFileSize - kStatsHeadSize - kCallRecordSize, '\0'),
         Verdict::Empty},
        {"one byte", sound.substr(0, 1), Verdict::Damaged},
        {"head only", sound.substr(0, kStatsHeadSize), Verdict::Damaged},
        {"one slot short", sound.substr(0, sound.size() - kCallRecordSize), Verdict::Damaged},
        {"lastSlot below 0", withHead([](StatsFixture& f) { f.head.header.lastSlot = -1; }),
         Verdict::Damaged},
        {"current past lastSlot", withHead([](StatsFixture& f) { f.head.header.current = 1001; }),
         Verdict::Damaged},
        {"oldest below 0", withHead([](StatsFixture& f) { f.head.header.oldest = -1; }),
         Verdict::Damaged},
        {"a ring longer than the file",
         withHead([](StatsFixture& f) { f.head.header.lastSlot = 20000000; }), Verdict::Damaged},
        {"a holder's date that is not a date",
         withHead([](StatsFixture& f) { setDate(f.head.callerHolders.calls.date, "0x-01-99"); }),
         Verdict::Damaged},
        {"a date that is not its stamp's",
         withHead([](StatsFixture& f) { setDate(f.head.callerTotals.date, "12-02-124"); }),
         Verdict::Damaged},
        {"a stamp without a date",
         withHead([](StatsFixture& f) { f.head.prevCallerTotals.stamp = 1707566400; }),
         Verdict::Damaged},
        {"a date field without its zero byte", withHead([](StatsFixture& f) {
             // The text is exactly 12 characters, the full width of the field, so copying 12 bytes
             // leaves no terminating zero.
             std::memcpy(f.head.prevMailTotals.date, "01-01-100000", 12);
         }),
         Verdict::Damaged},
    };
}

void giveSession(const tb::Node& node) {
    node.writeCallerLog(1, {"*", "10-02-24 (14:05) (1) ANNA SMITH (9600) --- ANYTOWN",
                            "10-02-24 (14:35) ANNA SMITH Off Normally", "*"});
}

// Damaged is the fallback: a failed start or an unknown message also ends up here, and so does a
// "sound" line that comes with a non-zero status.
Verdict viewerVerdict(const tb::RunResult& check) {
    if (check.status == 0 && check.out.find(": sound: ") != std::string::npos)
        return Verdict::Sound;
    if (check.out.find(": empty: ") != std::string::npos) return Verdict::Empty;
    return Verdict::Damaged;
}

}  // namespace

TEST(StatsSoundness, WriterAndViewerAgreeOnEveryFileState) {
    for (const FileState& state : states()) {
        SCOPED_TRACE(state.name);
        // A new node for each state keeps files and markers of one state out of the next; the
        // lastlog.001 check below relies on that.
        tb::Node node;
        tb::writeFile(node.workFile(kStatsName), state.bytes);

        // The viewer has to go before the run, which may rewrite the file. Its own check for
        // unchanged bytes also proves that the writer is given the same state.
        tb::RunResult check = node.view({"--check"});
        EXPECT_EQ(viewerVerdict(check), state.verdict) << check.out << check.err;
        EXPECT_EQ(check.status, state.verdict == Verdict::Sound ? 0 : 1);
        EXPECT_EQ(node.read(kStatsName), state.bytes) << "the viewer changed the file";

        giveSession(node);
        tb::RunResult run = node.run(1);
        const std::string after = node.read(kStatsName);
        const bool damagedMessage =
            run.out.find("Statistics file callerlg.dat is damaged, not updated\n") !=
            std::string::npos;
        switch (state.verdict) {
        case Verdict::Sound: {
            EXPECT_EQ(run.status, 0) << run.out;
            EXPECT_FALSE(damagedMessage);
            // The substr calls below need a file that still reaches the end of the ring, so a size
            // change stops the test here.
            ASSERT_EQ(after.size(), state.bytes.size()) << "an update never resizes the file";
            StatsHead head = tb::headOf(after);
            // After an update current names the slot just written. In the three-slot ring it wraps
            // from 2 to 0, so the new caller is looked up in slot 0.
            EXPECT_EQ(tb::slotOf(after, head.header.current).user, std::string("ANNA SMITH"));
            // Bytes past the ring are kept as they were.
            std::size_t ringEnd = ringSlotOffset(head.header.lastSlot + 1);
            EXPECT_EQ(after.substr(ringEnd), state.bytes.substr(ringEnd));
            break;
        }
        case Verdict::Empty:
            EXPECT_EQ(run.status, 0) << run.out;
            EXPECT_EQ(after.size(), kNewStatsFileSize);
            // A stopped initialisation may have left a record in slot 0, but under a zero head it
            // was never counted, so the total is 1 and not 2.
            EXPECT_EQ(tb::headOf(after).callerTotals.calls, 1);
            break;
        case Verdict::Damaged:
            EXPECT_EQ(run.status, 6) << run.out;
            EXPECT_TRUE(damagedMessage) << run.out;
            EXPECT_EQ(after, state.bytes) << "a damaged file was written";
            EXPECT_FALSE(node.has("lastlog.001")) << "not stored, yet marked";
            break;
        }
        // What the writer leaves, the viewer calls sound.
        if (state.verdict != Verdict::Damaged) {
            tb::RunResult again = node.view({"--check"});
            EXPECT_EQ(viewerVerdict(again), Verdict::Sound) << again.out;
        }
    }
}

// A node may be set to any time zone, however far from UTC: the dates it
// writes always pass the rule, so it never refuses its own file.
TEST(StatsSoundness, AFileWrittenInAFarTimeZoneStaysSound) {
    if (!tb::haveFaketime()) GTEST_SKIP() << "faketime is not installed";
#ifdef _WIN32
    // Windows takes the zone from the system, never from TZ; the Windows
    // program in far zones is run from outside Wine by tests/differential.py.
    GTEST_SKIP() << "a Windows run's zone is the system's, not TZ";
#endif
    // POSIX TZ offsets count westwards: "<+24>-24" is a day ahead of UTC, "<-24>+24" a day behind,
    // and "<+1430>-14:30" fourteen and a half hours ahead.
    for (const char* tz : {"<+24>-24", "<-24>+24", "<+1430>-14:30"}) {
        SCOPED_TRACE(tz);
        tb::Node node;
        giveSession(node);
        // 02:00 UTC: the local date is another day than UTC's.
        const std::vector<std::string> early = {tb::kFaketime, "2024-02-10 02:00:00"};
        tb::RunResult first = node.run(1, early, {std::string("TZ=") + tz});
        ASSERT_EQ(first.status, 0) << first.out;
        node.writeCallerLog(1, {"*", "10-02-24 (15:05) (1) BOB JONES (9600) --- ANYTOWN",
                                "10-02-24 (15:35) BOB JONES Off Normally", "*"});
        tb::RunResult second = node.run(1, early, {std::string("TZ=") + tz});
        EXPECT_EQ(second.status, 0) << second.out;
        // Both runs start at the same faked time, so the second session joins the first one's day;
        // a total of 2 shows that the file was accepted and its day not rolled over.
        EXPECT_EQ(tb::headOf(node.read(kStatsName)).callerTotals.calls, 2);
        // The viewer is not handed the zone the runs had, so its verdict must not depend on
        // knowing it.
        tb::RunResult check = node.view({"--check"});
        EXPECT_EQ(check.status, 0) << check.out;
    }
}
