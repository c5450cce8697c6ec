// Day stamps past January 2038: runs under faketime on both sides of
// 2038-01-19 03:14:08 UTC, in 2040 and up to 2106.  Stamps are unsigned
// 32-bit seconds, so a day rolls over only when the date changes, and a stamp
// written before 2038 keeps its bytes and its meaning.  Past the last stamp
// (2106-02-07 06:28:15 UTC) a run stores nothing.
#include "fault_node.h"

#include <cstring>

#include "stats/stats_format.h"
#include "support/stats_bytes.h"

namespace {

using tb::Node;

std::vector<std::string> clockAt(const std::string& when) {
    return {fault::kFaketime, "-f", "@" + when};
}

StatsHead headOf(const Node& node) {
    std::string file = node.read(fault::kStatsName);
    EXPECT_EQ(static_cast<std::size_t>(fault::kNewStatsSize), file.size());
    return tb::headOf(file);
}

std::string rawStamp(const Node& node, std::size_t blockOffset) {
    return node.read(fault::kStatsName).substr(blockOffset, 4);
}

TEST(StatsStampTest, DaysRollOverOnlyWhenTheDateChangesUpTo2106) {
    if (!tb::haveFaketime()) GTEST_SKIP() << "faketime is not installed";
    struct Run {
        std::string when;  // UTC
        int callerCalls;   // callerTotals.calls after the run
        int prevCalls;     // prevCallerTotals.calls after the run
        const char* date;  // callerTotals.date after the run
    };
    const struct {
        const char* what;
        std::vector<Run> runs;
        std::uint32_t lastStamp;  // callerTotals.stamp after the last run, about
    } cases[] = {
        {"the last signed second, then the first past it: one day",
         {{"2038-01-19 03:14:05", 1, 0, "19-01-138"}, {"2038-01-19 03:14:09", 2, 0, "19-01-138"}},
         2147483649u},
        {"five sessions of one day in 2040",
         {{"2040-06-01 10:00:00", 1, 0, "01-06-140"},
          {"2040-06-01 11:00:00", 2, 0, "01-06-140"},
          {"2040-06-01 12:00:00", 3, 0, "01-06-140"},
          {"2040-06-01 13:00:00", 4, 0, "01-06-140"},
          {"2040-06-01 14:00:00", 5, 0, "01-06-140"}},
         2222172000u},
        {"a day of 2037 rolls over into 2038",
         {{"2037-12-31 23:00:00", 1, 0, "31-12-137"},
          {"2037-12-31 23:30:00", 2, 0, "31-12-137"},
          {"2038-01-20 08:00:00", 1, 2, "20-01-138"}},
         2147587200u},
        {"the last day a stamp can hold",
         {{"2106-02-06 12:00:00", 1, 0, "06-02-206"},
          {"2106-02-07 06:00:00", 1, 1, "07-02-206"},
          {"2106-02-07 06:28:00", 2, 1, "07-02-206"}},
         4294967280u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Node node;
        std::string stampBefore;  // callerTotals.stamp as the previous run left it
        for (std::size_t i = 0; i < c.runs.size(); ++i) {
            const Run& run = c.runs[i];
            SCOPED_TRACE(run.when);
            fault::sessions(node, {{"CALLER " + std::to_string(i), static_cast<int>(i)}});
            tb::RunResult r = node.run(1, clockAt(run.when));
            ASSERT_EQ(0, r.status) << r.out << r.err;
            StatsHead head = headOf(node);
            EXPECT_EQ(run.callerCalls, head.callerTotals.calls);
            EXPECT_EQ(run.prevCalls, head.prevCallerTotals.calls);
            EXPECT_EQ(run.date, statsDateText(head.callerTotals.date));
            if (run.prevCalls > 0 && c.runs[i - 1].prevCalls == 0) {
                // The day that ended, stamp bytes and all.
                EXPECT_EQ(stampBefore, rawStamp(node, StatsOffset::prevCallerTotals));
                EXPECT_EQ(c.runs[i - 1].date, statsDateText(head.prevCallerTotals.date));
            }
            stampBefore = rawStamp(node, StatsOffset::callerTotals);
            if (i + 1 == c.runs.size()) {
                // A few seconds of the run itself at most.
                EXPECT_GE(head.callerTotals.stamp, c.lastStamp);
                EXPECT_LE(head.callerTotals.stamp, c.lastStamp + 10);
            }
        }
    }
}

// The last second a stamp can hold is stored as any other; the next one,
// and every later, stores nothing: the run says so, ends with status 6, and
// leaves the statistics file and the run marker as they were, or absent.
// A session kept out of the ring, whose marker goes before its statistics,
// leaves its marker alone too.
TEST(StatsStampTest, PastTheLastStampNothingIsStored) {
    if (!tb::haveFaketime()) GTEST_SKIP() << "faketime is not installed";
    const std::vector<std::string> utc = {"TZ=UTC"};
    const std::string notStored =
        "Callerlog Name: callerlg.dat\nThe clock lies outside the times callerlg.dat can hold "
        "(1970-01-01 00:00:01 to 2106-02-07 06:28:15 UTC): session not stored\nType 1\n";
    for (bool outOfRing : {false, true}) {
        SCOPED_TRACE(outOfRing ? "out of the ring" : "in the ring");
        // A board with no file yet: none is made.
        Node fresh;
        fault::sessions(fresh, {{"CALLER 0", 0}});
        if (outOfRing) tb::writeFile(fresh.workFile("noshow.1"), "CALLER 0\r\n");
        auto nothing = fresh.snapshot();
        tb::RunResult late = fresh.run(1, clockAt("2106-02-07 06:28:16"), utc);
        EXPECT_EQ(6, late.status) << late.out;
        EXPECT_NE(std::string::npos, late.out.find(notStored)) << late.out;
        EXPECT_EQ("", fault::differences(nothing, fresh.snapshot()));

        // The last second: stored, sound, its stamp the largest there is.
        Node node;
        fault::sessions(node, {{"CALLER 1", 1}});
        if (outOfRing) tb::writeFile(node.workFile("noshow.1"), "CALLER 1\r\nCALLER 2\r\n");
        tb::RunResult last = node.run(1, clockAt("2106-02-07 06:28:15"), utc);
        ASSERT_EQ(0, last.status) << last.out;
        EXPECT_EQ(4294967295u, headOf(node).callerTotals.stamp);
        EXPECT_EQ("07-02-206", statsDateText(headOf(node).callerTotals.date));
        tb::RunResult check = node.view({"--check"}, {}, utc);
        EXPECT_EQ(0, check.status) << check.out;
        EXPECT_NE(std::string::npos, check.out.find(": sound")) << check.out;

        // One second later, and a day later: nothing changes.
        fault::sessions(node, {{"CALLER 1", 1}, {"CALLER 2", 2}});
        auto before = node.snapshot();
        for (const char* when : {"2106-02-07 06:28:16", "2106-02-08 12:00:00"}) {
            SCOPED_TRACE(when);
            tb::RunResult r = node.run(1, clockAt(when), utc);
            EXPECT_EQ(6, r.status) << r.out;
            EXPECT_NE(std::string::npos, r.out.find(notStored)) << r.out;
            EXPECT_EQ("", fault::differences(before, node.snapshot()));
        }
    }
}

}  // namespace
