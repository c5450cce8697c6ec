// The board that the --online tests look at: sessions stored by real runs,
// then every node's caller log left as a board leaves it in the middle of a
// day (a caller on, a node free, a log missing, empty or damaged), each
// view made at one fixed moment, 15:30 on 22 December 2026.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_util.h"
#include "viewer_board.h"

namespace viewer_test {

inline const std::int64_t kDay = utcSeconds(2026, 12, 22);
inline const std::int64_t kNow = kDay + 15 * 3600 + 30 * 60;  // 15:30, when every view is made

inline std::string loginLine(std::int64_t start, const std::string& user,
                             const std::string& place) {
    return SimBoard::logDate(start) + " (1) " + user + " (33600)  -  " + place;
}

// A board of nodes 1 to 4 with a stored call each, then the logs as they
// stand at 15:30 (nodes 5 to 9 and 11 have stored no call: the board knows
// them by their logs alone).
struct OnlineBoard {
    SimBoard board;
    std::vector<std::string> env{"PCBDAT=" + board.node.pcbdat};

    OnlineBoard() {
        const char* const users[] = {"ANNA SMITH", "BOB JONES", "CARL CHARLIE", "DORA DIXON"};
        for (int node = 1; node <= 4; ++node) {
            Session s;
            s.node = node;
            s.user = users[node - 1];
            s.location = "ANYTOWN, NY";
            s.start = kDay + (8 + node) * 3600;
            EXPECT_EQ(board.store(s).status, 0);
        }
        const tb::Node& n = board.node;
        // Node 1: the stored call, then a caller on since 14:05.
        n.writeCallerLog(1, {"*", loginLine(kDay + 9 * 3600, "ANNA SMITH", "ANYTOWN, NY"),
                             SimBoard::logDate(kDay + 9 * 3600 + 600) + " ANNA SMITH Off Normally",
                             "*", loginLine(kDay + 14 * 3600 + 300, "JOHN DOE", "SPRINGFIELD, IL"),
                             "14:05 Caller Security: 30", "14:12 Message Left: Msg# 1 to ALL"});
        // Node 2: as its run left it, ended by a separator: free.
        // Node 3: its log gone since its call.
        std::filesystem::remove(n.callerLogOf(3));
        // Node 4: logged off, the separator not written yet: free.
        n.writeCallerLog(4,
                         {"*", loginLine(kDay + 14 * 3600, "DORA DIXON", "X"),
                          SimBoard::logDate(kDay + 14 * 3600 + 1200) + " DORA DIXON Off Normally"});
        tb::writeFile(n.callerLogOf(5), "");
        // Node 6: no ')' and '(' for the rate after the user: refused by a run.
        n.writeCallerLog(6, {"*", SimBoard::logDate(kDay + 14 * 3600) + " (1) NO RATE HERE"});
        // Node 7: its last line cut short, so that every line is shifted.
        std::string cut = tb::callerLog({"*", loginLine(kDay + 14 * 3600, "EVE ADAMS", "PARIS")});
        cut.replace(cut.size() - 2, 2, "  ");
        tb::writeFile(n.callerLogOf(7), cut);
        tb::writeFile(n.callerLogOf(8), std::string(30, 'x'));
        // Node 9: a mail session under way since 13:00.
        n.writeCallerLog(
            9, {"*", SimBoard::logDate(kDay + 13 * 3600) + "  Beginning incoming mail transfer.",
                "13:00      Connected to FIDO HUB 2:240/1"});
        // Node 11: a login line dated after the view's clock.
        n.writeCallerLog(11, {"*", loginLine(kDay + 16 * 3600, "LATE LARRY", "LA")});
        // Neither is a node's log as a run names them.
        tb::writeFile(n.board + "/CALLER05", tb::callerLog({"*"}));
        tb::writeFile(n.board + "/CALLERS", tb::callerLog({"*"}));
    }

    tb::RunResult view(const std::vector<std::string>& args) const {
        return board.node.view(args, clockAt(kNow), env);
    }
    std::string log(int node) const { return board.node.callerLogOf(node); }
};

}  // namespace viewer_test
