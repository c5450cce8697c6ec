// The views over a history longer than the ring: a board of 1,800 calls over
// 200 days, imported from its caller logs, with one run after; each view
// checked against a recount of the sessions, and the same views without the
// history saying that they see only the ring.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/history_board.h"
#include "support/node.h"
#include "support/test_util.h"
#include "support/unix_tool.h"

namespace {

#define REQUIRE_FAKETIME() \
    if (!tb::haveFaketime()) GTEST_SKIP() << "faketime is not installed"

struct Board {
    tb::Node node;
    std::vector<tb::BoardCall> calls;   // every session, in end order
    std::vector<tb::BoardCall> listed;  // those the views count (not kept out of the ring)

    explicit Board(bool withHistory) {
        calls = tb::boardCalls(3, 200, 3);
        tb::writeFile(node.workFile("noshow.1"), "KEPT OUT\r\n");
        std::map<int, std::vector<std::string>> logs;
        for (const tb::BoardCall& c : calls) {
            std::vector<std::string>& log = logs[c.node];
            if (log.empty()) log.push_back("*");
            for (const std::string& line : tb::sessionLines(c)) log.push_back(line);
            log.push_back("*");
        }
        for (const auto& [n, lines] : logs) node.writeCallerLog(n, lines);
        if (withHistory) {
            EXPECT_EQ(0, node.view({"--history-init"}).status);
            std::vector<std::string> args = {"--import"};
            for (const auto& entry : logs) args.push_back(node.callerLogOf(entry.first));
            tb::RunResult r = node.view(args);
            EXPECT_EQ(0, r.status) << r.err;
        }
        // The last session is also the one a run takes: the run finds it held.
        tb::RunResult run = tb::runAtEnd(node, calls.back());
        EXPECT_EQ(0, run.status) << run.out;
        for (const tb::BoardCall& c : calls)
            if (c.user != "KEPT OUT") listed.push_back(c);
    }
};

std::string formatRank(long calls) {
    char text[16];
    std::snprintf(text, sizeof text, "%5ld", calls);
    return text;
}

std::string monthOf(const tb::BoardCall& c) {
    int y, m, d;
    tb::civilOf(c.day, &y, &m, &d);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d", y, m);
    return text;
}

// The first number after each row label that starts with prefix.
std::map<std::string, long> firstColumn(const std::string& out, const std::string& prefix) {
    std::map<std::string, long> rows;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(prefix, 0) != 0) continue;
        std::istringstream words(line);
        std::string label;
        long value = 0;
        words >> label >> value;
        rows[label] = value;
    }
    return rows;
}

TEST(HistoryViewsTest, MonthsYearsAndDaysCountEveryCall) {
    REQUIRE_FAKETIME();
    Board board(true);
    std::map<std::string, long> months;
    for (const tb::BoardCall& c : board.listed) ++months[monthOf(c)];
    tb::RunResult r = board.node.view({"--months"});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ(months, firstColumn(r.out, "2024-")) << r.out;
    EXPECT_NE(r.out.find("From the history callhist.dat (1800 calls held) and the ring.\n"),
              std::string::npos)
        << r.out;
    tb::RunResult years = board.node.view({"--years"});
    EXPECT_EQ((std::map<std::string, long>{{"2024", static_cast<long>(board.listed.size())}}),
              firstColumn(years.out, "2024"));

    // Named from elsewhere, the file brings the history beside it.
    tb::RunOptions elsewhere;
    elsewhere.program = TALLYBACK_BIN_STATS;
    elsewhere.cwd = board.node.root.path;
    elsewhere.args = {"--months", board.node.workFile("callerlg.dat")};
    tb::RunResult named = tb::runProgram(elsewhere);
    ASSERT_EQ(0, named.status) << named.err;
    EXPECT_EQ(months, firstColumn(named.out, "2024-"));
    EXPECT_NE(named.out.find("From the history " + board.node.workFile("callhist.dat")),
              std::string::npos)
        << named.out;

    // A month long past the ring: every day of it.
    tb::RunResult days =
        board.node.view({"--days", "--since", "2024-02-01", "--until", "2024-02-29"});
    ASSERT_EQ(0, days.status);
    long february = 0;
    for (const auto& [day, n] : firstColumn(days.out, "2024-02-")) february += n;
    EXPECT_EQ(months["2024-02"], february);
    EXPECT_EQ("", days.err);
    // Before the first call: said where the calls begin.
    tb::RunResult early = board.node.view({"--days", "--since", "2023-06-01"});
    EXPECT_NE(early.err.find("the calls kept begin 2024-01-01"), std::string::npos) << early.err;
}

// The exports list every call the views count, the history's with slot -1
// and the ring's with their slot; the JSON still parses.
TEST(HistoryViewsTest, ExportsListEveryCall) {
    REQUIRE_FAKETIME();
    Board board(true);
    tb::RunResult csv = board.node.view({"--csv"});
    ASSERT_EQ(0, csv.status) << csv.err;
    EXPECT_EQ(static_cast<long>(board.listed.size()) + 1,
              std::count(csv.out.begin(), csv.out.end(), '\n'));
    EXPECT_EQ(0u, csv.out.find("slot,"));
    EXPECT_NE(csv.out.find("\n-1,"), std::string::npos);
    // The last call is the ring's too: slot 0.
    std::size_t lastLine = csv.out.rfind('\n', csv.out.size() - 2);
    EXPECT_EQ(0u, csv.out.compare(lastLine + 1, 2, "0,")) << csv.out.substr(lastLine);

    tb::Node& node = board.node;
    tb::writeFile(node.workFile("count.py"),
                  "import json, sys\n"
                  "d = json.load(open(sys.argv[1]))\n"
                  "print(len(d['ring']), sum(1 for c in d['ring'] if c['slot'] == -1))\n");
    ASSERT_EQ(0, node.view({"--json", "-o", "calls.json"}).status);
    tb::RunOptions o;
    o.program = "/usr/bin/python3";
    o.args = {node.workFile("count.py"), node.workFile("calls.json")};
    tb::RunResult counted = tb::runUnixTool(o);
    ASSERT_EQ(0, counted.status) << counted.err;
    EXPECT_EQ(
        std::to_string(board.listed.size()) + " " + std::to_string(board.listed.size() - 1) + "\n",
        counted.out);
}

TEST(HistoryViewsTest, TopByAndOneUser) {
    REQUIRE_FAKETIME();
    Board board(true);
    std::map<std::string, long> calls, messages, minutes;
    for (const tb::BoardCall& c : board.listed) {
        ++calls[c.user];
        messages[c.user] += c.messages;
        minutes[c.user] += c.length;
    }
    auto best = [](const std::map<std::string, long>& per) {
        std::string who;
        long most = -1;
        for (const auto& [user, n] : per)
            if (n > most) most = n, who = user;
        return std::make_pair(who, most);
    };
    struct Case {
        const char* by;
        std::map<std::string, long>* per;
    } cases[] = {{"calls", &calls}, {"messages", &messages}, {"time", &minutes}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.by);
        tb::RunResult r = board.node.view({"--top", "1", "--by", c.by});
        ASSERT_EQ(0, r.status) << r.err;
        auto [who, most] = best(*c.per);
        std::istringstream lines(r.out);
        std::string line;
        for (int i = 0; i < 4; ++i) std::getline(lines, line);
        EXPECT_EQ(0u, line.find("   1 " + formatRank(calls[who]) + "  " + who)) << r.out;
        if (std::string(c.by) == "time") {
            EXPECT_NE(line.find(std::to_string(most / 60) + ":"), std::string::npos) << line;
        }
    }
    tb::RunResult user = board.node.view({"--user", "user 3"});
    ASSERT_EQ(0, user.status) << user.err;
    EXPECT_NE(user.out.find(std::to_string(calls["USER 3"]) + " calls, " +
                            std::to_string(minutes["USER 3"] / 60) + ":"),
              std::string::npos)
        << user.out.substr(0, 300);
    EXPECT_EQ(calls["USER 3"],
              static_cast<long>(firstColumn(user.out, "2024-").size() > 0
                                    ? std::count(user.out.begin(), user.out.end(), '\n') - 4
                                    : 0));
}

TEST(HistoryViewsTest, OverviewAllTimeAndWithoutHistory) {
    REQUIRE_FAKETIME();
    Board kept(true);
    std::set<std::string> callers;
    for (const tb::BoardCall& c : kept.listed) callers.insert(c.user);
    tb::RunResult r = kept.node.view({});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_NE(r.out.find("All time, 2024-01-01"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  " + std::to_string(kept.listed.size()) + " caller sessions by " +
                         std::to_string(callers.size()) + " callers, 0 mail sessions\n"),
              std::string::npos)
        << r.out;

    tb::RunResult page = kept.node.view({"--html"});
    ASSERT_EQ(0, page.status) << page.err;
    EXPECT_NE(page.out.find("<section id=\"all-time\"><h2>All time</h2>"), std::string::npos);
    // The page sets thousands apart with a narrow no-break space.
    const std::string sessions = std::to_string(kept.listed.size());
    ASSERT_EQ(4u, sessions.size());
    EXPECT_NE(page.out.find("Caller sessions</span> <strong>" + sessions.substr(0, 1) +
                            "\xe2\x80\xaf" + sessions.substr(1) + "</strong>"),
              std::string::npos);
    EXPECT_NE(
        page.out.find("Callers</span> <strong>" + std::to_string(callers.size()) + "</strong>"),
        std::string::npos);
    EXPECT_NE(page.out.find("Calls per month from 2024-01 to 2024-07"), std::string::npos);

    Board ring(false);
    EXPECT_EQ(std::string::npos, ring.node.view({"--html"}).out.find("all-time"));
    tb::RunResult months = ring.node.view({"--months"});
    ASSERT_EQ(0, months.status);
    EXPECT_NE(months.out.find("Only the calls in the ring (the last 1001); tallyback-stats "
                              "--history-init keeps every call from now on.\n"),
              std::string::npos)
        << months.out;
    tb::RunResult early = ring.node.view({"--days", "--since", "2024-01-01"});
    EXPECT_NE(early.err.find("only the calls in the ring are kept"), std::string::npos)
        << early.err;
    EXPECT_EQ(std::string::npos, ring.node.view({}).out.find("All time"));
}

}  // namespace
