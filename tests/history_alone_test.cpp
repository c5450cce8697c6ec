// The views of a board that has a history and no statistics file yet (its
// old logs imported before its first run): every view shows the history's
// calls and says there is no ring yet.  And names as the caller typed them:
// --user and --hide-user cut a name as a run cuts the name it stores.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "support/caller_sessions.h"
#include "support/history_board.h"
#include "support/node.h"
#include "support/test_util.h"

namespace {

#define REQUIRE_FAKETIME() \
    if (!tb::haveFaketime()) GTEST_SKIP() << "faketime is not installed"

const char* const kAloneNote =
    "tallyback-stats: no statistics file callerlg.dat yet, so no ring: the calls shown are the "
    "history's alone\n";

std::vector<std::string> importArgs(const tb::Node& board, int nodes) {
    std::vector<std::string> args = {"--import"};
    for (int n = 1; n <= nodes; ++n) args.push_back(board.callerLogOf(n));
    return args;
}

int linesOf(const std::string& text) { return tb::countOf(text, "\n"); }

// CSV less each row's first field, the ring slot (-1 for a call the
// history alone holds).
std::string withoutSlots(const std::string& csv) {
    std::string out;
    for (std::size_t at = 0, end; at < csv.size(); at = end + 1) {
        end = csv.find('\n', at);
        if (end == std::string::npos) end = csv.size();
        const std::size_t comma = csv.find(',', at);
        out += csv.substr(comma + 1, end + 1 - comma - 1);
    }
    return out;
}

}  // namespace

// Two boards of the same calls: one imported its logs and has never run,
// the other ran after every call with a history from its first.  Every view
// of the first shows its calls and says once that there is no ring yet; the
// views that list or count calls agree with the other board's, line for line
// but the lines about the file and the ring.
TEST(HistoryAloneTest, EveryViewShowsTheHistorysCalls) {
    REQUIRE_FAKETIME();
    const std::vector<tb::BoardCall> calls = tb::boardCalls(2, 12, 2);
    tb::Node alone, ran;
    tb::writeBoardLogs(alone, calls);
    ASSERT_EQ(0, alone.view({"--history-init"}).status);
    tb::RunResult imported = alone.view(importArgs(alone, 2), {}, {"PCBDAT=" + alone.pcbdat});
    ASSERT_EQ(0, imported.status) << imported.err;
    ASSERT_FALSE(alone.has("callerlg.dat"));
    ASSERT_EQ(0, ran.view({"--history-init"}).status);
    tb::BoardLogs logs;
    for (const tb::BoardCall& c : calls) {
        logs.add(ran, c);
        ASSERT_EQ(0, tb::runAtEnd(ran, c).status);
    }

    const std::string clock = "@2024-02-01 12:00:00";
    struct View {
        std::vector<std::string> args;
        bool sameAsRan;  // the calls listed or counted, as the board that ran shows them
    } views[] = {
        {{}, false},
        {{"--csv"}, true},
        {{"--json"}, false},
        {{"--bulletin"}, true},
        {{"--days"}, true},
        {{"--months"}, false},
        {{"--years"}, false},
        {{"--hours"}, true},
        {{"--weekdays"}, true},
        {{"--nodes"}, true},
        {{"--top", "5"}, true},
        {{"--sessions"}, true},
        {{"--user", "USER 3"}, false},
        {{"--html"}, false},
        {{"--oneline"}, false},
    };
    for (const View& v : views) {
        SCOPED_TRACE(v.args.empty() ? "overview" : v.args.front());
        tb::RunResult a = alone.view(v.args, {tb::kFaketimeBinary, "-f", clock});
        EXPECT_EQ(0, a.status) << a.err;
        EXPECT_EQ(kAloneNote, a.err);
        EXPECT_FALSE(a.out.empty());
        EXPECT_EQ(std::string::npos, a.out.find("Only the calls in the ring")) << a.out;
        if (v.sameAsRan) {
            tb::RunResult r = ran.view(v.args, {tb::kFaketimeBinary, "-f", clock});
            ASSERT_EQ(0, r.status) << r.err;
            if (v.args.front() == "--csv")
                EXPECT_EQ(withoutSlots(r.out), withoutSlots(a.out));
            else
                EXPECT_EQ(r.out, a.out);
        }
    }
    // The lists that name their source say where the calls come from.
    tb::RunResult months = alone.view({"--months"}, {tb::kFaketimeBinary, "-f", clock});
    EXPECT_NE(std::string::npos,
              months.out.find("From the history callhist.dat (" + std::to_string(calls.size()) +
                              " calls held); no ring yet.\n"))
        << months.out;
    tb::RunResult overview = alone.view({}, {tb::kFaketimeBinary, "-f", clock});
    EXPECT_EQ(0u, overview.out.find("No statistics file callerlg.dat yet, viewed 2024-02-01\n"
                                    "Ring: none yet; the first run of tallyback makes it\n"))
        << overview.out;
    EXPECT_EQ(std::string::npos, overview.out.find("Day totals")) << overview.out;
    // The one line's last call is the history's newest.
    tb::RunResult oneline = alone.view({"--oneline"}, {tb::kFaketimeBinary, "-f", clock});
    EXPECT_EQ("1;2024-02-01;0;0;0;0;0;0;0;2024-01-12T04:15\n", oneline.out);
    tb::RunResult csv = alone.view({"--csv"}, {tb::kFaketimeBinary, "-f", clock});
    EXPECT_EQ(static_cast<int>(calls.size()) + 1, linesOf(csv.out));

    // --check is of the statistics file alone, and nothing was written.
    tb::RunResult check = alone.view({"--check"});
    EXPECT_EQ(1, check.status);
    EXPECT_EQ("tallyback-stats: no statistics file callerlg.dat\n", check.err);
    EXPECT_FALSE(alone.has("callerlg.dat"));

    // A history that cannot be read leaves nothing to show: as before.
    tb::writeFile(alone.workFile(kHistoryFileName), "not a history");
    tb::RunResult damaged = alone.view({"--csv"});
    EXPECT_EQ(1, damaged.status);
    EXPECT_EQ("", damaged.out);
    EXPECT_NE(std::string::npos,
              damaged.err.find("tallyback-stats: no statistics file callerlg.dat\n"))
        << damaged.err;
}

// A caller who typed a 30-character name is stored under its first 25
// characters; --user and --hide-user find those calls by the name as typed,
// by the stored form, and in other letter case, and not by a name that
// differs within the first 25.
TEST(HistoryAloneTest, NamesAsTheCallerTypedThem) {
    REQUIRE_FAKETIME();
    const std::string typed = "BARNABY QUENTIN FITZWILLIAM";  // 27
    const std::string longer = typed + " III";                // 31
    std::vector<tb::BoardCall> calls = tb::boardCalls(1, 3, 2);
    for (std::size_t i = 0; i < calls.size(); i += 2) calls[i].user = longer;
    tb::Node board;
    ASSERT_EQ(0, board.view({"--history-init"}).status);
    tb::BoardLogs logs;
    for (const tb::BoardCall& c : calls) {
        logs.add(board, c);
        ASSERT_EQ(0, tb::runAtEnd(board, c).status);
    }
    const std::string stored = longer.substr(0, 25);
    std::string lower = longer;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const std::string clock = "@2024-02-01 12:00:00";
    const int theirs = static_cast<int>((calls.size() + 1) / 2);
    struct Name {
        std::string given;
        bool matches;
    } names[] = {
        {longer, true},
        {typed, true},
        {stored, true},
        {lower, true},
        {"BARNABY QUENTIN FITZWALLIAM III", false},
    };
    for (const Name& n : names) {
        SCOPED_TRACE(n.given);
        tb::RunResult user = board.view({"--user", n.given}, {tb::kFaketimeBinary, "-f", clock});
        ASSERT_EQ(0, user.status) << user.err;
        EXPECT_EQ(n.matches ? 0u : std::string::npos, user.out.find("Calls of " + stored))
            << user.out;
        EXPECT_EQ(n.matches,
                  user.out.find(std::to_string(theirs) + " calls, ") != std::string::npos)
            << user.out;
        tb::RunResult csv =
            board.view({"--csv", "--hide-user", n.given}, {tb::kFaketimeBinary, "-f", clock});
        ASSERT_EQ(0, csv.status) << csv.err;
        EXPECT_EQ(static_cast<int>(calls.size()) + 1 - (n.matches ? theirs : 0), linesOf(csv.out));
        EXPECT_EQ(n.matches ? 0 : theirs, tb::countOf(csv.out, stored)) << csv.out;
    }
}
