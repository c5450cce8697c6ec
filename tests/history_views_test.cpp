// The views over a history longer than the ring: a board of 1,800 calls over
// 200 days, imported from its caller logs, with one run after; each view
// checked against a recount of the sessions, and the same views without the
// history saying that they see only the ring.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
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

using Board = tb::ViewsBoard;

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
    EXPECT_NE(months.out.find("Only the calls in the ring (the last 1001);\ntallyback-stats "
                              "--history-init keeps every call from now on.\n"),
              std::string::npos)
        << months.out;
    tb::RunResult early = ring.node.view({"--days", "--since", "2024-01-01"});
    EXPECT_NE(early.err.find("only the calls in the ring are kept"), std::string::npos)
        << early.err;
    EXPECT_EQ(std::string::npos, ring.node.view({}).out.find("All time"));

    // Every counting view and the overview say that they count the ring's
    // calls alone, under their first line; with a history none does.
    const std::string ringOnly =
        "Only the calls in the ring (the last 1001);\ntallyback-stats --history-init keeps every "
        "call from now on.\n";
    const std::vector<std::vector<std::string>> views = {
        {"--days"}, {"--hours"}, {"--nodes"}, {"--top", "3"}, {"--days", "--last", "50"}};
    for (const std::vector<std::string>& view : views) {
        SCOPED_TRACE(view.front());
        tb::RunResult alone = ring.node.view(view);
        ASSERT_EQ(0, alone.status) << alone.err;
        EXPECT_EQ(alone.out.find('\n') + 1, alone.out.find(ringOnly)) << alone.out;
        EXPECT_EQ(std::string::npos, kept.node.view(view).out.find("Only the calls in the ring"));
    }
    EXPECT_NE(
        ring.node.view({}).out.find(
            "  Only the calls in the ring (the last 1001);\n  tallyback-stats --history-init"),
        std::string::npos);
    EXPECT_EQ(std::string::npos, r.out.find("Only the calls in the ring")) << r.out;
    // The exports stay as they are: no line of words among their rows.
    EXPECT_EQ(std::string::npos, ring.node.view({"--csv"}).out.find("Only the calls"));
    EXPECT_EQ(std::string::npos, ring.node.view({"--json"}).out.find("Only the calls"));
}

// The counting views read the history straight from its bytes, in parts;
// with --last they read its newest calls from its end back instead.  Both must count the same
// calls on a board whose history is behind the ring (its newest calls are
// the ring's oldest, and the ring holds newer ones), holds sessions kept out
// of the ring, and ends in a torn tail: a record that fails its check, a
// sound one after it, and a record cut short.  Calls of older years may
// go before the imported ones (enough for the history to be read in parts
// at once), and a failing record among them.
struct BehindBoard {
    tb::Node node;
    std::vector<tb::BoardCall> listed;   // every call the views count, but the older ones
    std::vector<tb::BoardCall> inRing;   // of them, those the ring holds
    std::map<std::string, long> months;  // every caller session counted, by month
    std::size_t held = 0;                // the history's sound records

    explicit BehindBoard(std::size_t older = 0, std::size_t failingAt = SIZE_MAX) {
        std::vector<tb::BoardCall> calls = tb::boardCalls(3, 120, 3);
        tb::writeFile(node.workFile("noshow.1"), "KEPT OUT\r\n");
        const std::size_t inHistory = calls.size() - 30;  // then 30 the history lacks
        const std::size_t firstRun = inHistory - 20;      // the ring's first 20 it holds
        std::map<int, std::vector<std::string>> logs;
        auto logUpTo = [&](std::size_t end) {
            logs.clear();
            for (std::size_t i = 0; i < end; ++i) {
                std::vector<std::string>& log = logs[calls[i].node];
                if (log.empty()) log.push_back("*");
                for (const std::string& line : tb::sessionLines(calls[i])) log.push_back(line);
                log.push_back("*");
            }
            for (const auto& [n, lines] : logs) node.writeCallerLog(n, lines);
        };
        logUpTo(inHistory);
        EXPECT_EQ(0, node.view({"--history-init"}).status);
        std::vector<std::string> args = {"--import"};
        for (const auto& entry : logs) args.push_back(node.callerLogOf(entry.first));
        tb::RunResult imported = node.view(args);
        EXPECT_EQ(0, imported.status) << imported.err;
        held = inHistory;
        // The runs of the last 50 sessions, the history away meanwhile (a
        // node's append that could not write it).
        std::string history = node.read("callhist.dat");
        std::remove(node.workFile("callhist.dat").c_str());
        for (std::size_t i = firstRun; i < calls.size(); ++i) {
            logUpTo(i + 1);
            tb::RunResult run = tb::runAtEnd(node, calls[i]);
            EXPECT_EQ(0, run.status) << run.out;
            if (calls[i].user != "KEPT OUT") inRing.push_back(calls[i]);
        }
        std::string olderBytes;
        for (std::size_t i = 0; i < older; ++i) {
            HistoryCall call;
            call.record.node = static_cast<std::int16_t>(1 + i % 3);
            call.record.type = i % 5 == 0 ? MailRun : Caller;
            std::string user = "OLD " + std::to_string(i % 97);
            std::memcpy(call.record.user, user.c_str(), user.size());
            int year = 2020 + static_cast<int>(i * 4 / older), month = 1 + static_cast<int>(i % 12);
            call.record.startDate = call.record.endDate = (year % 100) * 10000 + 100 + month;
            call.record.startTime = 600;
            call.record.endTime = 620;
            unsigned char bytes[kHistoryRecordSize];
            encodeHistoryRecord(call, bytes);
            if (i == failingAt) bytes[90] ^= 0x01;
            olderBytes.append(reinterpret_cast<const char*>(bytes), kHistoryRecordSize);
            char name[16];
            std::snprintf(name, sizeof name, "%04d-%02d", year, month);
            if (i != failingAt) months[name] += call.record.type == Caller;  // callers' column
        }
        history.insert(kHistoryHeaderSize, olderBytes);
        // The torn tail: calls of 2030 and 2031 that no view may count, each
        // failing its check, and half a record.
        HistoryCall late;
        late.record.node = 1;
        late.record.type = Caller;
        std::memcpy(late.record.user, "TORN TAIL", 10);
        late.record.startDate = 300101;  // 2030-01-01
        late.record.startTime = 600;
        late.record.endDate = 300101;
        late.record.endTime = 610;
        unsigned char record[kHistoryRecordSize];
        encodeHistoryRecord(late, record);
        record[40] ^= 0x01;  // the checksum no longer holds
        history.append(reinterpret_cast<const char*>(record), kHistoryRecordSize);
        late.record.startDate = late.record.endDate = 310101;
        encodeHistoryRecord(late, record);
        record[kHistoryRecordSize - 1] ^= 0x80;
        history.append(reinterpret_cast<const char*>(record), kHistoryRecordSize);
        history.append(reinterpret_cast<const char*>(record), kHistoryRecordSize / 2);
        tb::writeFile(node.workFile("callhist.dat"), history);
        for (const tb::BoardCall& c : calls)
            if (c.user != "KEPT OUT") listed.push_back(c);
        held += older;
        if (failingAt < older) --held;  // damaged: skipped, and the rest counted
        for (const tb::BoardCall& c : listed) ++months[monthOf(c)];
        // The views show every month from the first to the last.
        for (auto it = months.begin(); it != months.end() && std::next(it) != months.end(); ++it) {
            int y = std::stoi(it->first.substr(0, 4)), m = std::stoi(it->first.substr(5));
            char name[16];
            std::snprintf(name, sizeof name, "%04d-%02d", m == 12 ? y + 1 : y, m % 12 + 1);
            months.emplace(name, 0);
        }
    }
};

// The first line of a view counted from the list, less what --last adds.
std::string withoutLast(std::string out) {
    std::size_t at = out.find(", the last ");
    std::size_t end = out.find('\n');
    if (at != std::string::npos && at < end) out.erase(at, end - at);
    return out;
}

// Every counting view read straight from the history's bytes, in parts at
// once, byte for byte as the same view counted from the newest calls read
// from the history's end back (--last over all).
void expectSameAsFromTheList(tb::Node& node) {
    const std::vector<std::vector<std::string>> views = {
        {"--months"},
        {"--years"},
        {"--days"},
        {"--hours"},
        {"--nodes"},
        {"--top", "5"},
        {"--top", "3", "--by", "time"},
        {"--days", "--since", "2024-03-01", "--until", "2024-03-31"},
        {"--months", "--since", "2023-12-01"},
        {"--months", "--hide-user", "user 3"},
        {"--nodes", "--hide-list", "1"},
        {"--weekdays"},
        {"--sessions", "--since", "2024-02-01"},
        {"--user", "user 3"},
    };
    for (const std::vector<std::string>& view : views) {
        std::vector<std::string> listed = view;
        listed.insert(listed.end(), {"--last", "1000000"});
        SCOPED_TRACE(listed.front() + " " + (view.size() > 1 ? view[1] : ""));
        tb::RunResult fromBytes = node.view(view);
        tb::RunResult fromList = node.view(listed);
        ASSERT_EQ(0, fromBytes.status) << fromBytes.err;
        ASSERT_EQ(0, fromList.status) << fromList.err;
        EXPECT_EQ(withoutLast(fromList.out), fromBytes.out);
        EXPECT_EQ(fromList.err, fromBytes.err);
    }
}

TEST(HistoryViewsTest, CountedFromTheBytesAsFromTheList) {
    REQUIRE_FAKETIME();
    BehindBoard board;
    const std::map<std::string, long>& months = board.months;
    tb::RunResult r = board.node.view({"--months"});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ(months, firstColumn(r.out, "2024-")) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("2030-")) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("2031-")) << r.out;
    EXPECT_NE(r.out.find("From the history callhist.dat (" + std::to_string(board.held) +
                         " calls held) and the ring.\n"),
              std::string::npos)
        << r.out;

    std::map<std::string, long> calls;
    for (const tb::BoardCall& c : board.listed) ++calls[c.user];
    tb::RunResult top = board.node.view({"--top", "20"});
    ASSERT_EQ(0, top.status) << top.err;
    EXPECT_NE(top.out.find(std::to_string(board.listed.size()) + " caller sessions of " +
                           std::to_string(calls.size()) + " users"),
              std::string::npos)
        << top.out;
    EXPECT_EQ(std::string::npos, top.out.find("TORN TAIL")) << top.out;

    expectSameAsFromTheList(board.node);
}

// A history long enough to be read in parts at once: the parts count in
// order, a damaged record skipped wherever it falls (the first part, a later
// one) and said on standard error, with the rest and the ring's calls.
TEST(HistoryViewsTest, CountedInPartsAtOnce) {
    REQUIRE_FAKETIME();
    struct Case {
        const char* what;
        std::size_t older;
        std::size_t failingAt;
    } cases[] = {
        {"whole", 40000, SIZE_MAX},
        {"failing in the first part", 40000, 5},
        {"failing in a later part", 40000, 30001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BehindBoard board(c.older, c.failingAt);
        tb::RunResult r = board.node.view({"--months"});
        ASSERT_EQ(0, r.status) << r.err;
        EXPECT_EQ(board.months, firstColumn(r.out, "20")) << r.out;
        EXPECT_NE(r.out.find("From the history callhist.dat (" + std::to_string(board.held) +
                             " calls held) and the ring.\n"),
                  std::string::npos)
            << r.out.substr(0, 200);
        if (c.failingAt < c.older) {
            const std::uint64_t at = historyRecordOffset(c.failingAt);
            EXPECT_EQ("tallyback-stats: callhist.dat: 1 damaged record skipped, record " +
                          std::to_string(c.failingAt) + " (bytes " + std::to_string(at) + " to " +
                          std::to_string(at + kHistoryRecordSize - 1) + "); the other " +
                          std::to_string(board.held) + " records are read\n",
                      r.err);
        } else {
            EXPECT_EQ("", r.err);
        }
        expectSameAsFromTheList(board.node);
    }
}

}  // namespace
