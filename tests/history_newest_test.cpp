// The views that show only the newest calls (--bulletin, --oneline, --last N
// of the counting views) read the history from its end back, as far as
// they need: over a history of many thousand calls before the ring's, they
// show what the same views show of the ring alone, wherever the history
// stands against the ring; a range reaching back into the history shows its
// own newest calls; and a view over a long history under a small memory
// limit completes with the same bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/history_board.h"
#include "support/node.h"
#include "support/test_util.h"

namespace {

#define REQUIRE_FAKETIME() \
    if (!tb::haveFaketime()) GTEST_SKIP() << "faketime is not installed"

// The minute of the day an older call starts: one every 10 minutes of the
// day, from 06:00, a hundred a day.
int olderStart(std::size_t i) { return 360 + static_cast<int>(i % 100) * 10; }
int olderDay(std::size_t i) { return static_cast<int>(i / 100); }  // days after 2020-01-01

// "2020-01-01" plus day, in the form --since takes and the bulletin shows.
std::string isoOf(int day) {
    int y, m, d;
    tb::civilOf(day - 1461, &y, &m, &d);  // 2020-01-01 is 1461 days before 2024-01-01
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
    return text;
}

// A board whose history holds older calls (by "OLD i" for the ith of them,
// or of i modulo names) before the sessions imported from its logs, and
// whose ring holds the sessions its runs stored after the import.
struct LongBoard {
    tb::Node node;
    std::size_t older = 0;

    explicit LongBoard(std::size_t olderCalls, std::size_t names = SIZE_MAX) : older(olderCalls) {
        node.clock = tb::boardClock();
        std::vector<tb::BoardCall> calls = tb::boardCalls(3, 20, 2);
        tb::writeFile(node.workFile("noshow.1"), "KEPT OUT\r\n");
        const std::size_t imported = calls.size() - 40;
        tb::writeBoardLogs(node,
                           std::vector<tb::BoardCall>(calls.begin(), calls.begin() + imported));
        EXPECT_EQ(0, node.view({"--history-init"}).status);
        std::vector<std::string> args = {"--import"};
        for (int n = 1; n <= 3; ++n) args.push_back(node.callerLogOf(n));
        tb::RunResult r = node.view(args);
        EXPECT_EQ(0, r.status) << r.err;
        tb::BoardLogs logs;
        for (std::size_t i = 0; i < imported; ++i) {
            std::vector<std::string>& log = logs.lines[static_cast<std::size_t>(calls[i].node)];
            if (log.empty()) log.push_back("*");
            for (const std::string& line : tb::sessionLines(calls[i])) log.push_back(line);
            log.push_back("*");
        }
        for (std::size_t i = imported; i < calls.size(); ++i) {
            logs.add(node, calls[i]);
            tb::RunResult run = tb::runAtEnd(node, calls[i]);
            EXPECT_EQ(0, run.status) << run.out;
        }
        std::string history = node.read(kHistoryFileName);
        std::string olderBytes;
        for (std::size_t i = 0; i < older; ++i) {
            HistoryCall call;
            call.record.node = static_cast<std::int16_t>(1 + i % 3);
            call.record.type = i % 7 == 3 ? MailRun : Caller;
            const std::string user = "OLD " + std::to_string(i % names);
            std::memcpy(call.record.user, user.c_str(), user.size());
            int y, m, d;
            tb::civilOf(olderDay(i) - 1461, &y, &m, &d);
            // Stored as the board stores dates: year, day, month.
            call.record.startDate = call.record.endDate = (y % 100) * 10000 + d * 100 + m;
            call.record.startTime = olderStart(i);
            call.record.endTime = olderStart(i) + 20;
            unsigned char bytes[kHistoryRecordSize];
            encodeHistoryRecord(call, bytes);
            olderBytes.append(reinterpret_cast<const char*>(bytes), kHistoryRecordSize);
        }
        history.insert(kHistoryHeaderSize, olderBytes);
        tb::writeFile(node.workFile(kHistoryFileName), history);
    }

    std::size_t records() const {
        return (node.read(kHistoryFileName).size() - kHistoryHeaderSize) / kHistoryRecordSize;
    }
};

// The words a view without a history adds: what the same view with one
// leaves out.
std::string withoutRingLine(std::string out) {
    const std::string line =
        "Only the calls in the ring (the last 1001);\n"
        "tallyback-stats --history-init keeps every call from now on.\n";
    std::size_t at = out.find(line);
    if (at != std::string::npos) out.erase(at, line.size());
    return out;
}

const std::vector<std::vector<std::string>> kNewestViews = {
    {"--bulletin"},
    {"--bulletin", "--last", "15", "--by-start"},
    {"--bulletin", "--include-mail", "--hide-user", "user 3"},
    {"--bulletin", "--since", "2024-01-19", "--until", "2024-01-20 12:00"},
    {"--oneline"},
    {"--hours", "--last", "20"},
    {"--days", "--last", "25", "--hide-list", "1"},
    {"--top", "3", "--last", "30"},
    {"--nodes", "--last", "12"},
};

// Each view of the newest calls over the board, and over the same board
// with its history moved away (the ring alone): the same bytes, and
// nothing said of a damaged record the view does not read.
void expectAsTheRing(const LongBoard& board) {
    const std::string history = board.node.read(kHistoryFileName);
    std::vector<tb::RunResult> withHistory;
    for (const std::vector<std::string>& view : kNewestViews)
        withHistory.push_back(board.node.view(view));
    std::remove(board.node.workFile(kHistoryFileName).c_str());
    for (std::size_t v = 0; v < kNewestViews.size(); ++v) {
        SCOPED_TRACE(kNewestViews[v][0] + " " +
                     (kNewestViews[v].size() > 1 ? kNewestViews[v][1] : ""));
        tb::RunResult ring = board.node.view(kNewestViews[v]);
        ASSERT_EQ(0, ring.status) << ring.err;
        ASSERT_EQ(0, withHistory[v].status) << withHistory[v].err;
        EXPECT_FALSE(withHistory[v].out.empty());
        EXPECT_EQ(withoutRingLine(ring.out), withHistory[v].out);
        EXPECT_EQ("", withHistory[v].err);
    }
    tb::writeFile(board.node.workFile(kHistoryFileName), history);
}

TEST(HistoryNewestTest, ShowTheRingsNewestWhereverTheHistoryStands) {
    REQUIRE_FAKETIME();
    LongBoard board(30000);
    struct Case {
        const char* what;
        std::size_t cut;       // newest records cut off: ring calls the history lacks
        std::size_t damageAt;  // a record made to fail its check; SIZE_MAX: none
    } cases[] = {
        {"the history up to date", 0, SIZE_MAX},
        {"the history 25 calls behind the ring", 25 * kHistoryRecordSize, SIZE_MAX},
        {"a damaged record far back, not read", 0, 12345},
        {"a torn tail", kHistoryRecordSize / 2, SIZE_MAX},
    };
    const std::string whole = board.node.read(kHistoryFileName);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = whole.substr(0, whole.size() - c.cut);
        if (c.damageAt != SIZE_MAX) bytes[historyRecordOffset(c.damageAt) + 40] ^= 0x10;
        tb::writeFile(board.node.workFile(kHistoryFileName), bytes);
        expectAsTheRing(board);
    }
}

// A range that lies in the older calls: its newest callers, newest first,
// as the test's own list of them gives them; and the period note of a
// --since before every call, which only a reading back to the first record
// can settle.
TEST(HistoryNewestTest, ARangeShowsItsOwnNewestCalls) {
    REQUIRE_FAKETIME();
    LongBoard board(5000);
    struct Case {
        int firstDay, lastDay;  // of the older calls
    } cases[] = {{10, 13}, {0, 0}, {45, 49}};
    for (const Case& c : cases) {
        SCOPED_TRACE(isoOf(c.firstDay));
        tb::RunResult r = board.node.view(
            {"--bulletin", "--since", isoOf(c.firstDay), "--until", isoOf(c.lastDay) + " 23:59"});
        ASSERT_EQ(0, r.status) << r.err;
        std::vector<std::string> want;
        for (std::size_t i = board.older; i-- > 0 && want.size() < 10;)
            if (olderDay(i) >= c.firstDay && olderDay(i) <= c.lastDay && i % 7 != 3)
                want.push_back("OLD " + std::to_string(i));
        std::vector<std::string> got;
        for (std::size_t at = r.out.find("OLD "); at != std::string::npos;
             at = r.out.find("OLD ", at + 1))
            got.push_back(r.out.substr(at, r.out.find(' ', at + 4) - at));
        EXPECT_EQ(want, got) << r.out;
        EXPECT_NE(std::string::npos,
                  r.out.find("The last " + std::to_string(want.size()) + " callers"))
            << r.out;
    }
    tb::RunResult early = board.node.view({"--bulletin", "--since", "2019-06-01"});
    ASSERT_EQ(0, early.status) << early.err;
    EXPECT_EQ(
        "tallyback-stats: the calls kept begin 2020-01-01 06:00; nothing older is in the "
        "history callhist.dat\n",
        early.err);
    EXPECT_EQ("", board.node.view({"--bulletin", "--since", "2020-01-01 06:00"}).err);
}

#ifndef _WIN32
// A view over a history of 500,000 calls by 5,000 callers (70 MB) with 64 MB
// of address space, threads' stacks and the program's own pages included:
// the same bytes as without the limit (a list of every call would not fit).
TEST(HistoryNewestTest, ALongHistoryInSmallMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit";
#endif
    REQUIRE_FAKETIME();
    const std::string prlimit = "/usr/bin/prlimit";
    if (!tb::fileExists(prlimit)) GTEST_SKIP() << "prlimit is not installed";
    LongBoard board(500000, 5000);
    ASSERT_GT(board.records(), 500000u);
    const std::vector<std::vector<std::string>> views = {
        {"--bulletin"},
        {"--oneline"},
        {"--hours", "--last", "50"},
        {"--top", "5", "--last", "500"},
        {"--months"},
        {},
        {"--since", "2020-06-01", "--until", "2020-12-31"},
        {"--last", "5", "--hide-list", "1"},
        {"--weekdays"},
        {"--sessions"},
        {"--user", "OLD 7"},
        {"--html"},
        {"--sessions", "--last", "40"},
        {"--html", "--last", "100"},
    };
    for (const std::vector<std::string>& view : views) {
        SCOPED_TRACE(view.empty() ? "the overview" : view[0]);
        tb::RunResult free = board.node.view(view);
        tb::RunResult small = board.node.view(view, {prlimit, "--as=67108864"});
        ASSERT_EQ(0, free.status) << free.err;
        EXPECT_EQ(0, small.status) << small.err;
        EXPECT_EQ(free.out, small.out);
        EXPECT_EQ(free.err, small.err);
    }
}

// The views that keep sums, the newest calls and the callers' names as they
// read, over a history long enough to be read in parts at once: the same
// bytes as on one processor, read in one part.
TEST(HistoryNewestTest, InPartsAsInOne) {
    REQUIRE_FAKETIME();
    const std::string taskset = "/usr/bin/taskset";
    if (!tb::fileExists(taskset)) GTEST_SKIP() << "taskset is not installed";
    LongBoard board(40000, 700);
    const std::vector<std::vector<std::string>> views = {
        {},
        {"--since", "2020-03-01", "--until", "2020-09-30"},
        {"--html"},
        {"--html", "--since", "2020-05-01", "--hide-user", "old 3"},
        {"--weekdays"},
        {"--sessions"},
        {"--sessions", "--json"},
        {"--user", "OLD 7"},
        {"--months"},
    };
    for (const std::vector<std::string>& view : views) {
        SCOPED_TRACE(view.empty() ? "the overview" : view[0]);
        tb::RunResult parts = board.node.view(view);
        tb::RunResult one = board.node.view(view, {taskset, "-c", "0"});
        ASSERT_EQ(0, parts.status) << parts.err;
        ASSERT_EQ(0, one.status) << one.err;
        EXPECT_EQ(one.out, parts.out);
        EXPECT_EQ(one.err, parts.err);
    }
}
#endif

}  // namespace
