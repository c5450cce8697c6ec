// The no-show lists and the run marker through runs of the real program.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "record/call_record.h"
#include "screening/run_marker.h"
#include "stats/stats_format.h"
#include "support/file_holder.h"
#include "support/test_util.h"

namespace {

const char kStatsName[] = "callerlg.dat";

// A node's working directory: board configuration, caller log, lists.
struct Node {
    tb::ScopedTempDir dir;
    int node = 7;
    std::vector<std::string> lines;  // the caller log, "*" for separators

    Node() { tb::writeFile(dir.file("board.dat"), tb::boardConfig(dir.file("CALLER"), "20")); }

    // Adds a caller session and its closing separator.
    void addSession(const std::string& date, const std::string& start, const std::string& user) {
        if (lines.empty()) lines.push_back("*");
        lines.push_back(date + " (" + start + ") (1) " + user + " (33600)  -  SPRINGFIELD, IL");
        lines.push_back(start + " Caller Security: 30");
        lines.push_back(date + " (" + start + ") " + user + " Off Normally");
        lines.push_back("*");
        tb::writeFile(dir.file("CALLER" + std::to_string(node)), tb::callerLog(lines));
    }
    tb::RunResult run(const std::vector<std::string>& prefix = {}) {
        tb::RunOptions options;
        options.cwd = dir.path;
        options.env = {"PCBDAT=" + dir.file("board.dat"), "PCBNODE=" + std::to_string(node)};
        // faketime preloads itself; the sanitizer build must let it go first.
        if (!prefix.empty()) options.env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
        options.prefix = prefix;
        return tb::runProgram(options);
    }
    std::string read(const std::string& name) const { return tb::readFile(dir.file(name)); }
    bool has(const std::string& name) const { return tb::fileExists(dir.file(name)); }
    std::set<std::string> files() const {
        std::set<std::string> names;
        if (DIR* d = opendir(dir.path.c_str())) {
            while (dirent* e = readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                    names.insert(e->d_name);
            closedir(d);
        }
        return names;
    }
};

std::string markerBytes(std::int32_t date, std::int32_t time) {
    unsigned char bytes[kRunMarkerSize];
    encodeRunMarker({date, time}, bytes);
    return std::string(reinterpret_cast<char*>(bytes), kRunMarkerSize);
}

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

StatsHead headOf(const std::string& stats) {
    EXPECT_GE(stats.size(), kStatsHeadSize);
    unsigned char bytes[kStatsHeadSize] = {};
    std::copy_n(stats.begin(), std::min(stats.size(), kStatsHeadSize), bytes);
    return decodeStatsHead(bytes);
}

std::string slot(const std::string& stats, std::int32_t i) {
    return stats.substr(ringSlotOffset(i), kCallRecordSize);
}

// 22 December 2026 as the login line gives it: 26 * 10000 + 22 * 100 + 12.
constexpr std::int32_t kDate = 262212;

TEST(ScreeningRunTest, MarkerStopsASecondRunOverTheSameSession) {
    Node n;
    n.addSession("12-22-26", "14:05", "JOHN DOE");

    tb::RunResult first = n.run();
    ASSERT_EQ(first.status, 0) << first.out;
    EXPECT_NE(first.out.find("Callerlog Name: callerlg.dat\n"), std::string::npos) << first.out;
    EXPECT_EQ(n.read("lastlog.007"), markerBytes(kDate, 14 * 60 + 5));
    const std::string stats = n.read(kStatsName);
    ASSERT_EQ(stats.size(), kNewStatsFileSize);

    // The log is unchanged: the marker names its session.
    tb::RunResult second = n.run();
    EXPECT_EQ(second.status, 4);
    EXPECT_TRUE(endsWith(second.out, "Log already exists, stopped\n")) << second.out;
    EXPECT_EQ(second.out.find("szFSDName"), std::string::npos) << "statistics touched";
    EXPECT_EQ(second.out.find("NoShow:"), std::string::npos) << "report printed";
    EXPECT_EQ(n.read(kStatsName), stats);
    EXPECT_EQ(n.read("lastlog.007"), markerBytes(kDate, 14 * 60 + 5));

    // A new session on the same day with another start goes on.
    n.addSession("12-22-26", "15:30", "ANNA SMITH");
    tb::RunResult third = n.run();
    EXPECT_EQ(third.status, 0) << third.out;
    EXPECT_EQ(n.read("lastlog.007"), markerBytes(kDate, 15 * 60 + 30));
    const std::string after = n.read(kStatsName);
    EXPECT_EQ(headOf(after).header.current, 1);
    EXPECT_EQ(headOf(after).callerTotals.calls, 2);

    // Another session that began in the same minute is taken for the marked one.
    n.addSession("12-22-26", "15:30", "BOB JONES");
    tb::RunResult fourth = n.run();
    EXPECT_EQ(fourth.status, 4);
    EXPECT_TRUE(endsWith(fourth.out, "Log already exists, stopped\n"));
    EXPECT_EQ(n.read(kStatsName), after);
}

// A run whose statistics update gives up leaves the marker as it was (absent,
// or holding the session before), so the next run stores the session.
TEST(ScreeningRunTest, MarkerWaitsForTheStatistics) {
    if (!tb::fileExists("/usr/bin/faketime")) GTEST_SKIP() << "faketime is not installed";
    const std::vector<std::string> fast = {"/usr/bin/faketime", "-f", "+0 x1000"};
    for (bool markerBefore : {false, true}) {
        SCOPED_TRACE(markerBefore ? "older marker" : "no marker");
        Node n;
        n.addSession("12-21-26", "22:40", "ANNA SMITH");
        if (markerBefore) {
            ASSERT_EQ(n.run().status, 0);
            tb::writeFile(n.dir.file("lastlog.007"), n.read("lastlog.007") + "tail");
        }
        n.addSession("12-22-26", "14:05", "JOHN DOE");
        const std::string markerWas = n.read("lastlog.007");
        const std::string statsWas = n.read(kStatsName);

        tb::FileHolder holder;
        ASSERT_TRUE(holder.start(n.dir.file(kStatsName)));
        tb::RunResult held = n.run(fast);
        EXPECT_EQ(held.status, 6) << held.out << held.err;
        EXPECT_NE(held.out.find("Try # 50\n"), std::string::npos) << held.out;
        EXPECT_EQ(n.has("lastlog.007"), markerBefore);
        EXPECT_EQ(n.read("lastlog.007"), markerWas);
        holder.stop();
        if (markerBefore) {
            EXPECT_EQ(n.read(kStatsName), statsWas);
        }

        tb::RunResult next = n.run();
        EXPECT_EQ(next.status, 0) << next.out;
        std::string expected = markerBytes(kDate, 14 * 60 + 5);
        if (markerBefore) expected += "tail";
        EXPECT_EQ(n.read("lastlog.007"), expected);
        EXPECT_EQ(headOf(n.read(kStatsName)).callerTotals.calls, markerBefore ? 2 : 1);
    }
}

TEST(ScreeningRunTest, ListZeroEndsTheRunWritingNothing) {
    Node n;
    n.addSession("12-22-26", "14:05", "JOHN DOE");
    tb::writeFile(n.dir.file("noshow.0"), "SOMEONE\r\nJOHN DOE\r\n");
    tb::writeFile(n.dir.file("noshow.1"), "JOHN DOE\r\n");
    const std::set<std::string> before = n.files();

    for (int run = 0; run < 2; ++run) {
        tb::RunResult r = n.run();
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(endsWith(r.out, "noshow.0 opened\nFound user in noshow file:noshow.0\n")) << r.out;
        EXPECT_EQ(r.out.find("noshow.1"), std::string::npos);
        EXPECT_EQ(n.files(), before);
    }
}

TEST(ScreeningRunTest, ListOneCountsButKeepsOutOfTheRing) {
    Node n;
    n.addSession("12-22-26", "14:05", "ANNA SMITH");
    ASSERT_EQ(n.run().status, 0);
    const std::string statsBefore = n.read(kStatsName);

    n.addSession("12-22-26", "15:30", "SYSOP");
    tb::writeFile(n.dir.file("noshow.1"), "SYSOP\r\n");
    tb::writeFile(n.dir.file("noshow.2"), "SYSOP\r\n");
    tb::RunResult r = n.run();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("noshow.1 opened\nFound user in noshow file:noshow.1\n"), std::string::npos);
    EXPECT_EQ(r.out.find("noshow.2"), std::string::npos);
    EXPECT_NE(r.out.find("\nNoShow: 0\n"), std::string::npos) << r.out;

    const std::string stats = n.read(kStatsName);
    ASSERT_EQ(stats.size(), statsBefore.size());
    StatsHead head = headOf(stats);
    EXPECT_EQ(head.header.current, 0);
    EXPECT_EQ(head.header.oldest, 0);
    EXPECT_EQ(head.callerTotals.calls, 2);
    // The ring is as it was, byte for byte.
    EXPECT_EQ(stats.substr(kRingOffset), statsBefore.substr(kRingOffset));
    // Stored: the marker names the session.
    EXPECT_EQ(n.read("lastlog.007"), markerBytes(kDate, 15 * 60 + 30));
}

TEST(ScreeningRunTest, ListFourTagsTheStoredRecord) {
    Node n;
    n.addSession("12-22-26", "14:05", "JOHN DOE");
    tb::writeFile(n.dir.file("noshow.0"), "SOMEONE ELSE\n");
    tb::writeFile(n.dir.file("noshow.4"), "JOHN DOE\n");
    tb::RunResult r = n.run();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("noshow.0 opened\nnoshow.4 opened\nFound user in noshow file:noshow.4\n"),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nNoShow: 4\n"), std::string::npos);
    const std::string stored = slot(n.read(kStatsName), 0);
    ASSERT_EQ(stored.size(), kCallRecordSize);
    EXPECT_EQ(static_cast<unsigned char>(stored[CallRecordOffset::noShow]), 4);
    EXPECT_EQ(stored.substr(CallRecordOffset::user, 9), std::string("JOHN DOE\0", 9));
}

TEST(ScreeningRunTest, NoListNamesTheUser) {
    Node n;
    n.addSession("12-22-26", "14:05", "JOHN DOE");
    tb::writeFile(n.dir.file("noshow.3"), "john doe\nJOHN DOE \n");
    tb::RunResult r = n.run();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("noshow.3 opened\n"), std::string::npos);
    EXPECT_EQ(r.out.find("Found user"), std::string::npos);
    EXPECT_NE(r.out.find("\nNoShow: 255\n"), std::string::npos);
    EXPECT_EQ(static_cast<unsigned char>(slot(n.read(kStatsName), 0)[CallRecordOffset::noShow]), 255);
}

}  // namespace
