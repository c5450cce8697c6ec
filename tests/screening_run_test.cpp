// The no-show lists and the run marker through runs of the real program.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "record/call_record.h"
#include "screening/run_marker.h"
#include "stats/stats_format.h"
#include "support/file_holder.h"
#include "support/node.h"
#include "support/stats_bytes.h"
#include "support/test_util.h"

namespace {

const char kStatsName[] = "callerlg.dat";

// The node number picks both the caller log that is read and the marker's name, lastlog.007.
constexpr int kNode = 7;

// Adds a caller session and its closing separator to node 7's caller log.
void addSession(const tb::Node& n, const std::string& date, const std::string& start,
                const std::string& user) {
    // An empty log gets a separator record first, so that every session stands between two
    // separators. Later calls append, and the session added last is the one the next run works on.
    std::string log = tb::readFile(n.callerLogOf(kNode));
    if (log.empty()) log = tb::separatorRecord();
    log += tb::callerLog({date + " (" + start + ") (1) " + user + " (33600)  -  SPRINGFIELD, IL",
                          start + " Caller Security: 30",
                          date + " (" + start + ") " + user + " Off Normally", "*"});
    tb::writeFile(n.callerLogOf(kNode), log);
}

// The program's own encoder makes the expected bytes, so a comparison here shows which date and
// time were stored, not whether the byte layout is right.
std::string markerBytes(std::int32_t date, std::int32_t time) {
    unsigned char bytes[kRunMarkerSize];
    encodeRunMarker({date, time}, bytes);
    return std::string(reinterpret_cast<char*>(bytes), kRunMarkerSize);
}

// The size test must come first: with a tail longer than the text, the unsigned subtraction would
// wrap to a huge position and compare would throw.
bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

using tb::headOf;

// 22 December 2026 as the login line gives it: 26 * 10000 + 22 * 100 + 12.
constexpr std::int32_t kDate = 262212;

TEST(ScreeningRunTest, MarkerStopsASecondRunOverTheSameSession) {
    tb::Node n("20");
    n.clock = tb::boardClock();
    addSession(n, "12-22-26", "14:05", "JOHN DOE");

    tb::RunResult first = n.run(kNode);
    ASSERT_EQ(first.status, 0) << first.out;
    EXPECT_NE(first.out.find("Callerlog Name: callerlg.dat\n"), std::string::npos) << first.out;
    // The time is in minutes since midnight: 14 * 60 + 5 = 845.
    EXPECT_EQ(n.read("lastlog.007"), markerBytes(kDate, 14 * 60 + 5));
    const std::string stats = n.read(kStatsName);
    ASSERT_EQ(stats.size(), kNewStatsFileSize);

    // The log is unchanged: the marker names its session.
    tb::RunResult second = n.run(kNode);
    // Status 4 is how a caller of the program tells a session already handled from a finished run,
    // which gives 0. The searches below show that the stop comes before the statistics and the
    // report.
    EXPECT_EQ(second.status, 4);
    EXPECT_TRUE(endsWith(second.out, "Log already exists, stopped\n")) << second.out;
    EXPECT_EQ(second.out.find("szFSDName"), std::string::npos) << "statistics touched";
    EXPECT_EQ(second.out.find("NoShow:"), std::string::npos) << "report printed";
    EXPECT_EQ(n.read(kStatsName), stats);
    EXPECT_EQ(n.read("lastlog.007"), markerBytes(kDate, 14 * 60 + 5));

    // A new session on the same day with another start goes on.
    addSession(n, "12-22-26", "15:30", "ANNA SMITH");
    tb::RunResult third = n.run(kNode);
    EXPECT_EQ(third.status, 0) << third.out;
    EXPECT_EQ(n.read("lastlog.007"), markerBytes(kDate, 15 * 60 + 30));
    const std::string after = n.read(kStatsName);
    // The first session took slot 0, so the second one moves current to 1, and the stopped run in
    // between added no call.
    EXPECT_EQ(headOf(after).header.current, 1);
    EXPECT_EQ(headOf(after).callerTotals.calls, 2);

    // Another session that began in the same minute is taken for the marked one.
    addSession(n, "12-22-26", "15:30", "BOB JONES");
    // The marker holds only a date and a minute, not the user, so BOB JONES at 15:30 matches the
    // marker ANNA SMITH left.
    tb::RunResult fourth = n.run(kNode);
    EXPECT_EQ(fourth.status, 4);
    EXPECT_TRUE(endsWith(fourth.out, "Log already exists, stopped\n"));
    EXPECT_EQ(n.read(kStatsName), after);
}

// A run whose statistics update gives up leaves the marker as it was (absent,
// or holding the session before, or short), so the next run stores the
// session.  Also for a session kept out of the ring, whose marker is written
// before its statistics and put back when they are not stored.
TEST(ScreeningRunTest, MarkerWaitsForTheStatistics) {
    if (!tb::haveFaketime()) GTEST_SKIP() << "faketime is not installed";
    const std::vector<std::string> fast = tb::fastClock();
    // none is a node that has never run, longer is a full marker with 4 extra bytes, and shorter
    // is 3 bytes, too few to name a session.
    enum Before { none, longer, shorter };
    for (bool outOfRing : {false, true}) {
        for (Before markerBefore : {none, longer, shorter}) {
            SCOPED_TRACE(std::string(outOfRing ? "out of the ring, " : "") +
                         (markerBefore == none     ? "no marker"
                          : markerBefore == longer ? "older marker"
                                                   : "short marker"));
            tb::Node n("20");
            n.clock = tb::boardClock();
            addSession(n, "12-21-26", "22:40", "ANNA SMITH");
            if (markerBefore != none) {
                // This run stores ANNA SMITH's session, so the statistics file already exists and
                // counts one call before the marker is changed.
                ASSERT_EQ(n.run(kNode).status, 0);
                tb::writeFile(n.workFile("lastlog.007"),
                              markerBefore == longer ? n.read("lastlog.007") + "tail" : "abc");
            }
            addSession(n, "12-22-26", "14:05", "JOHN DOE");
            // List 1 keeps the session out of the ring, which leads to the other order of writing
            // marker and statistics.
            if (outOfRing) tb::writeFile(n.workFile("noshow.1"), "JOHN DOE\r\n");
            const std::string markerWas = n.read("lastlog.007");
            const std::string statsWas = n.read(kStatsName);

            tb::FileHolder holder;
            // The holder keeps the statistics file until stop, so the run uses up its 50 tries and
            // ends with status 6.
            ASSERT_TRUE(holder.start(n.workFile(kStatsName)));
            tb::RunResult held = n.run(kNode, fast);
            EXPECT_EQ(held.status, 6) << held.out << held.err;
            EXPECT_NE(held.out.find("Try # 50\n"), std::string::npos) << held.out;
            // Presence is checked apart from the contents, since an absent marker and an empty one
            // would both compare as no bytes.
            EXPECT_EQ(n.has("lastlog.007"), markerBefore != none);
            EXPECT_EQ(n.read("lastlog.007"), markerWas);
            holder.stop();
            // Without an earlier run there are no statistics to compare: the file comes into being
            // only when the holder opens it.
            if (markerBefore != none) {
                EXPECT_EQ(n.read(kStatsName), statsWas);
            }

            tb::RunResult next = n.run(kNode);
            EXPECT_EQ(next.status, 0) << next.out;
            std::string expected = markerBytes(kDate, 14 * 60 + 5);
            // The write replaces the first 8 bytes and does not shorten the file, so the tail
            // survives. The 3 bytes of the short marker are wholly overwritten.
            if (markerBefore == longer) expected += "tail";
            EXPECT_EQ(n.read("lastlog.007"), expected);
            // ANNA SMITH and JOHN DOE make 2; with no earlier run JOHN DOE alone makes 1. A higher
            // count would mean that the held run had stored something too.
            EXPECT_EQ(headOf(n.read(kStatsName)).callerTotals.calls, markerBefore != none ? 2 : 1);
        }
    }
}

TEST(ScreeningRunTest, ListZeroEndsTheRunWritingNothing) {
    tb::Node n("20");
    addSession(n, "12-22-26", "14:05", "JOHN DOE");
    tb::writeFile(n.workFile("noshow.0"), "SOMEONE\r\nJOHN DOE\r\n");
    tb::writeFile(n.workFile("noshow.1"), "JOHN DOE\r\n");
    const std::set<std::string> before = n.workFiles();

    // The second pass must end just like the first, with status 0 and not 4, because a run ended
    // by list 0 leaves no marker behind.
    for (int run = 0; run < 2; ++run) {
        tb::RunResult r = n.run(kNode);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(endsWith(r.out, "noshow.0 opened\nFound user in noshow file:noshow.0\n"))
            << r.out;
        // The user is on list 1 as well, but the search stops at the first list that names him.
        EXPECT_EQ(r.out.find("noshow.1"), std::string::npos);
        EXPECT_EQ(n.workFiles(), before);
    }
}

TEST(ScreeningRunTest, ListOneCountsButKeepsOutOfTheRing) {
    tb::Node n("20");
    n.clock = tb::boardClock();
    addSession(n, "12-22-26", "14:05", "ANNA SMITH");
    ASSERT_EQ(n.run(kNode).status, 0);
    // Taken after ANNA SMITH's session was stored in slot 0, as the state that the ring must keep.
    const std::string statsBefore = n.read(kStatsName);

    addSession(n, "12-22-26", "15:30", "SYSOP");
    tb::writeFile(n.workFile("noshow.1"), "SYSOP\r\n");
    tb::writeFile(n.workFile("noshow.2"), "SYSOP\r\n");
    tb::RunResult r = n.run(kNode);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("noshow.1 opened\nFound user in noshow file:noshow.1\n"),
              std::string::npos);
    EXPECT_EQ(r.out.find("noshow.2"), std::string::npos);
    // The report gives 0 here, not the number of the list that matched.
    EXPECT_NE(r.out.find("\nNoShow: 0\n"), std::string::npos) << r.out;

    const std::string stats = n.read(kStatsName);
    ASSERT_EQ(stats.size(), statsBefore.size());
    StatsHead head = headOf(stats);
    // The slot numbers stay at 0 while the call total rises to 2: the session is counted but takes
    // no slot. That is why only the bytes from kRingOffset on are compared, as the head before
    // them does change.
    EXPECT_EQ(head.header.current, 0);
    EXPECT_EQ(head.header.oldest, 0);
    EXPECT_EQ(head.callerTotals.calls, 2);
    // The ring is as it was, byte for byte.
    EXPECT_EQ(stats.substr(kRingOffset), statsBefore.substr(kRingOffset));
    // Stored: the marker names the session.
    EXPECT_EQ(n.read("lastlog.007"), markerBytes(kDate, 15 * 60 + 30));
}

TEST(ScreeningRunTest, ListFourTagsTheStoredRecord) {
    tb::Node n("20");
    addSession(n, "12-22-26", "14:05", "JOHN DOE");
    tb::writeFile(n.workFile("noshow.0"), "SOMEONE ELSE\n");
    tb::writeFile(n.workFile("noshow.4"), "JOHN DOE\n");
    tb::RunResult r = n.run(kNode);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("noshow.0 opened\nnoshow.4 opened\nFound user in noshow file:noshow.4\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\nNoShow: 4\n"), std::string::npos);
    // The statistics file is new, so the session's record is in slot 0.
    const std::string stored = tb::slotBytes(n.read(kStatsName), 0);
    ASSERT_EQ(stored.size(), kCallRecordSize);
    // The cast matters where char is signed: a stored 255 would otherwise read as -1.
    EXPECT_EQ(static_cast<unsigned char>(stored[CallRecordOffset::noShow]), 4);
    // The explicit length of 9 takes in the zero byte after the 8 letters, so a longer stored name
    // would not pass.
    EXPECT_EQ(stored.substr(CallRecordOffset::user, 9), std::string("JOHN DOE\0", 9));
}

TEST(ScreeningRunTest, NoListNamesTheUser) {
    tb::Node n("20");
    addSession(n, "12-22-26", "14:05", "JOHN DOE");
    // One line differs in letter case and the other has a blank at its end, so neither names the
    // user. The list is opened all the same, and the record is tagged 255.
    tb::writeFile(n.workFile("noshow.3"), "john doe\nJOHN DOE \n");
    tb::RunResult r = n.run(kNode);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("noshow.3 opened\n"), std::string::npos);
    EXPECT_EQ(r.out.find("Found user"), std::string::npos);
    EXPECT_NE(r.out.find("\nNoShow: 255\n"), std::string::npos);
    EXPECT_EQ(
        static_cast<unsigned char>(tb::slotBytes(n.read(kStatsName), 0)[CallRecordOffset::noShow]),
        255);
}

}  // namespace
