// --alert on real boards: each rule firing and not, the exit status 0 or 1
// with one line per rule that fires, and rules that cannot be read as usage
// errors.  Every run has a fixed clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stats/history_format.h"
#include "viewer_board.h"

namespace {

using viewer_test::Session;
using viewer_test::SimBoard;
using viewer_test::utcSeconds;

const std::int64_t kDay = utcSeconds(2026, 12, 20);

// Two nodes: node 1 called at 10:00 and 12:00 (normal), node 2 at 11:00
// and 11:30, the second ending in a carrier loss.  The last call ends at
// 12:10.
struct QuietBoard {
    SimBoard board;
    QuietBoard() {
        const struct {
            int node;
            int hour, minute;
            bool normal;
        } calls[] = {{1, 10, 0, true}, {2, 11, 0, true}, {2, 11, 30, false}, {1, 12, 0, true}};
        for (const auto& c : calls) {
            Session s;
            s.node = c.node;
            s.user = "ANNA BELL";
            s.location = "Tallinn";
            s.normal = c.normal;
            s.start = kDay + c.hour * 3600 + c.minute * 60;
            tb::RunResult r = board.store(s);
            if (r.status != 0) ADD_FAILURE() << r.out << r.err;
        }
    }
    tb::RunResult alert(const std::vector<std::string>& rules, std::int64_t at) const {
        std::vector<std::string> args;
        for (const std::string& rule : rules) args.insert(args.end(), {"--alert", rule});
        return board.view(args, at);
    }
};

TEST(ViewerAlert, EachRuleFiresAndNot) {
    if (!viewer_test::haveFaketime()) GTEST_SKIP() << "faketime is not installed";
    QuietBoard q;
    const std::int64_t at = kDay + 18 * 3600;  // 18:00, 5h 50m after the last call
    const struct {
        const char* rule;
        std::int64_t at;
        const char* out;  // "": does not fire
    } cases[] = {
        {"quiet=6h", at, ""},
        {"quiet=5h", at, "quiet=5h: no call for 5h 50m (the last ended 2026-12-20 12:10)\n"},
        {"quiet=2d", at + 2 * 86400,
         "quiet=2d: no call for 2d 5h 50m (the last ended "
         "2026-12-20 12:10)\n"},
        {"node=1:6h", at, ""},
        {"node=2:6h", at,
         "node=2:6h: no call on node 2 for 6h 20m (the last ended 2026-12-20 11:40)\n"},
        {"node=3:1d", at, "node=3:1d: no call stored on node 3\n"},
        {"carrier=20%", at,
         "carrier=20%: 1 of 4 caller sessions in the last 24 hours lost their carrier (25%)\n"},
        {"carrier=25%", at, ""},
        // A day later the loss is out of the last 24 hours: no caller
        // sessions there, nothing to judge.
        {"carrier=0%", at + 86400, ""},
        {"history", at, ""},  // no history kept: nothing to fall behind
    };
    for (const auto& c : cases) {
        tb::RunResult r = q.alert({c.rule}, c.at);
        EXPECT_EQ(r.out, c.out) << c.rule;
        EXPECT_EQ(r.status, *c.out ? 1 : 0) << c.rule << r.err;
        EXPECT_EQ(r.err, "") << c.rule;
    }
}

TEST(ViewerAlert, SeveralRulesOneLineEachInTheirOrder) {
    if (!viewer_test::haveFaketime()) GTEST_SKIP() << "faketime is not installed";
    QuietBoard q;
    const std::int64_t at = kDay + 18 * 3600;
    const std::string both =
        "node=2:1h: no call on node 2 for 6h 20m (the last ended 2026-12-20 11:40)\n"
        "quiet=1h: no call for 5h 50m (the last ended 2026-12-20 12:10)\n";
    tb::RunResult joined = q.alert({"node=2:1h,quiet=6h,quiet=1h"}, at);
    EXPECT_EQ(joined.out, both);
    EXPECT_EQ(joined.status, 1);
    tb::RunResult again = q.alert({"node=2:1h", "quiet=6h,quiet=1h"}, at);
    EXPECT_EQ(again.out, both);
    EXPECT_EQ(again.status, 1);
    tb::RunResult none = q.alert({"quiet=1d,node=1:1d,carrier=50%,history"}, at);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.status, 0);
}

TEST(ViewerAlert, HistoryBehindTheRingOrDamaged) {
    if (!viewer_test::haveFaketime()) GTEST_SKIP() << "faketime is not installed";
    QuietBoard q;
    const std::int64_t at = kDay + 18 * 3600;
    // A new history holds none of the ring's four calls until a run.
    ASSERT_EQ(q.board.view({"--history-init"}, at).status, 0);
    tb::RunResult behind = q.alert({"history"}, at);
    EXPECT_EQ(behind.out, "history: callhist.dat lacks 4 calls of the ring\n");
    EXPECT_EQ(behind.status, 1);
    // The next call's run brings the ring in.
    Session s;
    s.user = "CARL DEE";
    s.location = "Riga";
    s.start = kDay + 19 * 3600;
    ASSERT_EQ(q.board.store(s).status, 0);
    tb::RunResult caught = q.alert({"history"}, at + 3600);
    EXPECT_EQ(caught.out, "");
    EXPECT_EQ(caught.status, 0);
    // A flipped bit in its oldest record: skipped, and said.
    std::string bytes = q.board.node.read("callhist.dat");
    ASSERT_EQ(bytes.size(), historyRecordOffset(5));
    bytes[historyRecordOffset(0) + 40] ^= 0x10;
    tb::writeFile(q.board.node.workFile("callhist.dat"), bytes);
    tb::RunResult damaged = q.alert({"history"}, at + 3600);
    EXPECT_EQ(damaged.out,
              "history: callhist.dat: 1 damaged record skipped, record 0 (bytes 16 to 155); the "
              "other 4 records are read\n");
    EXPECT_EQ(damaged.status, 1);
}

TEST(ViewerAlert, RulesThatCannotBeReadAreUsageErrors) {
    if (!viewer_test::haveFaketime()) GTEST_SKIP() << "faketime is not installed";
    QuietBoard q;
    for (const char* rule : {"", "quiet", "quiet=", "quiet=6", "quiet=6x", "quiet=0h", "quiet=-1h",
                             "carrier=20", "carrier=100%", "carrier=%", "history=1", "node=3",
                             "node=0:1h", "node=x:1h", "node=3:", "loud=1h", "quiet=6h,"}) {
        tb::RunResult r = q.alert({rule}, kDay + 18 * 3600);
        EXPECT_EQ(r.status, 2) << rule;
        EXPECT_EQ(r.out, "") << rule;
        EXPECT_NE(r.err.find("option '--alert' needs rules such as"), std::string::npos)
            << rule << r.err;
    }
    tb::RunResult since =
        q.board.view({"--alert", "quiet=1h", "--since", "2026-12-20"}, kDay + 18 * 3600);
    EXPECT_EQ(since.status, 2);
}

TEST(ViewerAlert, MissingFileKeepsItsStatus) {
    if (!viewer_test::haveFaketime()) GTEST_SKIP() << "faketime is not installed";
    SimBoard empty;
    tb::RunResult r = empty.view({"--alert", "quiet=1h"}, kDay);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("tallyback-stats: "), std::string::npos) << r.err;
}

}  // namespace
