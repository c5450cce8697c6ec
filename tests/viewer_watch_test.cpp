// --watch on real boards: driven in a pseudo-terminal, the first drawing
// appears, a run of tallyback for a new session and a statistics file put
// in place by rename draw the new numbers, a change to a caller log draws
// again, and SIGINT ends it with status 0, the terminal's modes and screen
// as they were.  A missing or damaged file is said in place of the view
// until a run or a whole file puts it right.  Without a terminal each
// change writes the view once more.
// Views that are no view for the terminal are usage errors.  Every run has
// a fixed clock; every wait is for the output, with a generous limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#endif

#include "viewer_board.h"

namespace {

using viewer_test::Session;
using viewer_test::SimBoard;
using viewer_test::utcSeconds;

const std::int64_t kDay = utcSeconds(2026, 12, 20);

TEST(ViewerWatch, ViewsForNoTerminalAreUsageErrors) {
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"--watch", "--html"},
         "option '--watch' goes only with the overview and --hours and --days and --nodes and "
         "--top and --top-days and --top-months and --oneline and --weekdays and --sessions and "
         "--online and --months and --years and --user"},
        {{"--watch", "--check"}, nullptr},
        {{"--alert", "quiet=1h", "--watch"}, nullptr},
        {{"--watch", "--bulletin"}, nullptr},
        {{"--watch", "--history-init"}, nullptr},
        {{"--watch", "--json"}, nullptr},
        {{"--days", "--json", "--watch"},
         "option '--watch' does not go with --json, which is no view for the terminal"},
        {{"--watch", "--csv", "--months"},
         "option '--watch' does not go with --csv, which is no view for the terminal"},
        {{"--watch", "--top", "3", "--bulletin"},
         "option '--watch' does not go with --bulletin, which is no view for the terminal"},
        {{"--watch", "--days", "--output", "days.txt"},
         "option '--watch' does not go with --output: it draws on the terminal"},
    };
    const std::string goesOnly =
        "option '--watch' goes only with the overview and --hours and --days and --nodes and "
        "--top and --top-days and --top-months and --oneline and --weekdays and --sessions and "
        "--online and --months and --years and --user";
    tb::Node node;
    for (const auto& c : cases) {
        tb::RunResult r = node.view(c.args, viewer_test::clockAt(kDay));
        const std::string error = c.error ? c.error : goesOnly;
        EXPECT_EQ(r.err, "tallyback-stats: " + error + "\nTry 'tallyback-stats --help' for more.\n")
            << c.args[1];
        EXPECT_EQ(r.status, 2) << c.args[1];
        EXPECT_EQ(r.out, "");
    }
    EXPECT_FALSE(node.has("days.txt"));
}

#ifdef _WIN32

TEST(ViewerWatch, DrawnInAConsole) {
    GTEST_SKIP() << "Wine gives a test no console to draw in and no Ctrl-C to send to it";
}

#else

// What the watch writes at its end: attributes reset, cursor shown, the
// alternate screen left.
const char* const kLeave = "\x1b[0m\x1b[?25h\x1b[?1049l";

Session callAt(int node, int hour, const char* user) {
    Session s;
    s.node = node;
    s.user = user;
    s.location = "Tallinn";
    s.start = kDay + hour * 3600;
    return s;
}

// What a program writes, read as it comes, each wait limited to 30 s.
struct Reader {
    int fd = -1;
    std::string seen;

    // Reads until needle is in what was read from `from` on; false when
    // the output ended or 30 seconds passed first.
    bool until(const std::string& needle, std::size_t from = 0) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (seen.find(needle, from) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                limit - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd, POLLIN, 0};
            int ready = poll(&p, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return false;
            char buffer[4096];
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            seen.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }

    // Reads until a drawing from `from` on says, in its first line, that it
    // was drawn after a change to name (among others: a burst's changes are
    // all named).
    bool untilDrawnAfter(const std::string& name, std::size_t from) {
        for (;;) {
            if (!until("\x1b[J", from)) return false;
            const std::size_t start = seen.find("\x1b[H", from);
            const std::size_t end = seen.find("\x1b[J", from);
            if (start < end) {
                const std::string line = seen.substr(start, seen.find('\r', start) - start);
                const std::size_t after = line.find(" after a change to ");
                if (after != std::string::npos && line.find(name, after) != std::string::npos)
                    return true;
            }
            from = end + 3;
        }
    }

    // Whatever is left to read once the program has ended.
    void rest() {
        char buffer[4096];
        pollfd p{fd, POLLIN, 0};
        while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) return;
            seen.append(buffer, static_cast<std::size_t>(n));
        }
    }
};

int waitForEnd(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The modes of a terminal that nothing has changed yet: a new pseudo-
// terminal's, as the watched one was made.
termios freshModes() {
    int master = -1, slave = -1;
    termios modes{};
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return modes;
    tcgetattr(slave, &modes);
    close(master);
    close(slave);
    return modes;
}

void expectSameModes(const termios& a, const termios& b) {
    EXPECT_EQ(a.c_iflag, b.c_iflag);
    EXPECT_EQ(a.c_oflag, b.c_oflag);
    EXPECT_EQ(a.c_cflag, b.c_cflag);
    EXPECT_EQ(a.c_lflag, b.c_lflag);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.c_cc), sizeof a.c_cc),
              std::string(reinterpret_cast<const char*>(b.c_cc), sizeof b.c_cc));
}

// tallyback-stats --watch (and args) in the board's directory, as a node's
// sysop runs it (PCBDAT set), at a fixed moment.
tb::RunOptions watchOptions(const SimBoard& board, std::vector<std::string> args, std::int64_t at) {
    tb::RunOptions o;
    o.cwd = board.node.work;
    o.env = {"PCBDAT=" + board.node.pcbdat};
    o.program = TALLYBACK_BIN_STATS;
    o.args = {"--watch"};
    o.args.insert(o.args.end(), args.begin(), args.end());
    o.prefix = viewer_test::clockAt(at);
    return o;
}

TEST(ViewerWatch, RedrawsAtEachChangeAndPutsTheTerminalBack) {
    if (!viewer_test::haveFaketime()) GTEST_SKIP() << "faketime is not installed";
    SimBoard board;
    ASSERT_EQ(board.store(callAt(1, 10, "ANNA BELL")).status, 0);
    ASSERT_EQ(board.store(callAt(2, 11, "CARL DEE")).status, 0);
    const termios before = freshModes();

    tb::Background child = tb::startInTerminal(watchOptions(board, {}, kDay + 12 * 3600), 40, 200);
    Reader screen{child.out, ""};
    // The first drawing: on the alternate screen, the cursor hidden, the
    // line that says when, the overview under it.
    ASSERT_TRUE(screen.until("Ring: 2 calls stored")) << screen.seen;
    EXPECT_EQ(screen.seen.rfind("\x1b[?1049h\x1b[?25l\x1b[H", 0), 0u) << screen.seen;
    EXPECT_NE(screen.seen.find("tallyback-stats --watch: drawn 12:00:"), std::string::npos);
    EXPECT_NE(screen.seen.find("; Ctrl-C ends"), std::string::npos);
    EXPECT_NE(screen.seen.find("Newest: 2026-12-20 11:00  node 2  CARL DEE"), std::string::npos);
    ASSERT_TRUE(screen.until("\x1b[J"));
    // Keys typed are not echoed into the drawing meanwhile.
    const int terminal = open(ptsname(child.out), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    termios during{};
    ASSERT_EQ(tcgetattr(terminal, &during), 0);
    EXPECT_EQ(during.c_lflag & ECHO, 0u);

    // A run for a new session on node 1 draws the new numbers.
    std::size_t from = screen.seen.size();
    ASSERT_EQ(board.store(callAt(1, 13, "EVE ADAMS")).status, 0);
    ASSERT_TRUE(screen.until("Ring: 3 calls stored", from)) << screen.seen.substr(from);
    EXPECT_NE(screen.seen.find("Newest: 2026-12-20 13:00  node 1  EVE ADAMS", from),
              std::string::npos);
    ASSERT_TRUE(screen.until("\x1b[J", from));

    // A caller logging in on node 2: its log changes, the view is drawn again.
    from = screen.seen.size();
    board.node.writeCallerLog(2, {"*", "12-20-26 (14:00) (1) JOHN DOE (33600)  -  Riga"});
    ASSERT_TRUE(screen.untilDrawnAfter(board.node.callerLogOf(2), from))
        << screen.seen.substr(from);
    ASSERT_TRUE(screen.until("\x1b[J", from));

    // A node whose log appears for the first time is drawn, and watched
    // from then on.
    from = screen.seen.size();
    board.node.writeCallerLog(4, {"*", "12-20-26 (14:05) (1) JANE ROE (33600)  -  Oslo"});
    ASSERT_TRUE(screen.untilDrawnAfter(board.node.callerLogOf(4), from))
        << screen.seen.substr(from);
    ASSERT_TRUE(screen.until("\x1b[J", from));
    from = screen.seen.size();
    board.node.writeCallerLog(4, {"*", "12-20-26 (14:05) (1) JANE ROE (33600)  -  Oslo", "*"});
    ASSERT_TRUE(screen.untilDrawnAfter(board.node.callerLogOf(4), from))
        << screen.seen.substr(from);
    ASSERT_TRUE(screen.until("\x1b[J", from));

    // A smaller window: drawn again to fit, the view cut at its last row,
    // every line at its width.
    from = screen.seen.size();
    winsize small{};
    small.ws_row = 6;
    small.ws_col = 30;
    ASSERT_EQ(ioctl(child.out, TIOCSWINSZ, &small), 0);
    // (The terminal makes each line end CR CR LF: its ONLCR adds a CR.)
    const std::string fitted =
        "\x1b[Htallyback-stats --watch: drawn\r\r\n\x1b[K\r\r\n"
        "Statistics file callerlg.dat, \r\r\nRing: 3 calls stored in 1001 s\r\r\n"
        "  Oldest: 2026-12-20 10:00  no\r\r\n(more below: a taller window s\x1b[J";
    ASSERT_TRUE(screen.until(fitted, from)) << screen.seen.substr(from);

    // SIGINT: status 0, the terminal's screen and modes as they were.
    ASSERT_EQ(kill(child.pid, SIGINT), 0);
    EXPECT_EQ(waitForEnd(child.pid), 0);
    screen.rest();
    ASSERT_GE(screen.seen.size(), std::string(kLeave).size());
    EXPECT_EQ(screen.seen.substr(screen.seen.size() - std::string(kLeave).size()), kLeave);
    termios after{};
    ASSERT_EQ(tcgetattr(terminal, &after), 0);
    expectSameModes(after, before);
    close(terminal);
    close(child.out);
}

// --watch --online: a caller logging in on a node, then logging off, is
// drawn as the log changes.
TEST(ViewerWatch, OnlineDrawnAgainAsACallerLogsInAndOff) {
    if (!viewer_test::haveFaketime()) GTEST_SKIP() << "faketime is not installed";
    SimBoard board;
    ASSERT_EQ(board.store(callAt(1, 10, "ANNA BELL")).status, 0);
    ASSERT_EQ(board.store(callAt(2, 11, "CARL DEE")).status, 0);
    tb::Background child =
        tb::startInTerminal(watchOptions(board, {"--online"}, kDay + 15 * 3600), 40, 200);
    Reader screen{child.out, ""};
    ASSERT_TRUE(screen.until("0 of 2 nodes in a call")) << screen.seen;
    ASSERT_TRUE(screen.until("\x1b[J"));

    std::size_t from = screen.seen.size();
    board.node.writeCallerLog(2, {"*", "12-20-26 (14:00) (1) JOHN DOE (33600)  -  Riga"});
    ASSERT_TRUE(screen.until("1 of 2 nodes in a call", from)) << screen.seen.substr(from);
    ASSERT_TRUE(screen.until("\x1b[J", from));
    const std::string drawing = screen.seen.substr(from);
    EXPECT_NE(drawing.find("JOHN DOE"), std::string::npos) << drawing;
    EXPECT_NE(drawing.find("2026-12-20 14:00"), std::string::npos) << drawing;

    from = screen.seen.size();
    board.node.writeCallerLog(
        2, {"*", "12-20-26 (14:00) (1) JOHN DOE (33600)  -  Riga",
            SimBoard::logDate(kDay + 14 * 3600 + 1200) + " JOHN DOE Off Normally", "*"});
    ASSERT_TRUE(screen.until("0 of 2 nodes in a call", from)) << screen.seen.substr(from);

    ASSERT_EQ(kill(child.pid, SIGINT), 0);
    EXPECT_EQ(waitForEnd(child.pid), 0);
    close(child.out);
}

TEST(ViewerWatch, FileReplacedByRenameAndSigtermWithoutATerminal) {
    if (!viewer_test::haveFaketime()) GTEST_SKIP() << "faketime is not installed";
    SimBoard board;
    ASSERT_EQ(board.store(callAt(1, 10, "ANNA BELL")).status, 0);
    const std::string one = board.statsBytes();
    ASSERT_EQ(board.store(callAt(2, 11, "CARL DEE")).status, 0);
    const std::string two = board.statsBytes();
    // The file as it was after one call, back in place: the view starts there.
    tb::writeFile(board.node.workFile("callerlg.dat"), one);

    tb::Background child = tb::startProgram(watchOptions(board, {"--oneline"}, kDay + 12 * 3600));
    Reader out{child.out, ""};
    const std::string first = "1;2026-12-20;1;0;0;0;0;0;0;2026-12-20T10:00\n";
    ASSERT_TRUE(out.until(first)) << out.seen;
    // A copy with the second call put in place by rename, as a node's run
    // or a sysop's restore does: the watch sees the new file.
    tb::writeFile(board.node.workFile("callerlg.new"), two);
    ASSERT_EQ(std::rename(board.node.workFile("callerlg.new").c_str(),
                          board.node.workFile("callerlg.dat").c_str()),
              0);
    const std::string second = "1;2026-12-20;2;0;0;0;0;0;0;2026-12-20T11:00\n";
    ASSERT_TRUE(out.until(second, first.size())) << out.seen;
    ASSERT_EQ(kill(child.pid, SIGTERM), 0);
    EXPECT_EQ(tb::finishProgram(child), 0);
    // Each change wrote the view once, as the view alone writes it.
    EXPECT_EQ(child.result.out, "");  // what finishProgram read after the reader
    EXPECT_EQ(out.seen, first + second);
    EXPECT_EQ(child.result.err, "");
    EXPECT_EQ(board.statsBytes(), two);
}

TEST(ViewerWatch, AMissingOrDamagedFileIsSaidAndDrawnOnceSound) {
    if (!viewer_test::haveFaketime()) GTEST_SKIP() << "faketime is not installed";
    SimBoard board;
    tb::Background child = tb::startInTerminal(watchOptions(board, {}, kDay + 9 * 3600), 40, 100);
    Reader screen{child.out, ""};
    ASSERT_TRUE(screen.until("(drawn again when the file changes)")) << screen.seen;
    EXPECT_NE(screen.seen.find("tallyback-stats: "), std::string::npos);
    std::size_t from = screen.seen.size();
    ASSERT_EQ(board.store(callAt(3, 10, "ANNA BELL")).status, 0);
    ASSERT_TRUE(screen.until("Ring: 1 call stored", from)) << screen.seen.substr(from);
    ASSERT_TRUE(screen.until("\x1b[J", from));
    // A file cut short is said in place of the view, and the view is drawn
    // again once the file is whole.
    const std::string whole = board.statsBytes();
    from = screen.seen.size();
    tb::writeFile(board.node.workFile("callerlg.dat"), whole.substr(0, whole.size() - 7));
    ASSERT_TRUE(screen.until("callerlg.dat is damaged; nothing shown:", from))
        << screen.seen.substr(from);
    ASSERT_TRUE(screen.until("(drawn again when the file changes)", from));
    from = screen.seen.size();
    tb::writeFile(board.node.workFile("callerlg.dat"), whole);
    ASSERT_TRUE(screen.until("Ring: 1 call stored", from)) << screen.seen.substr(from);
    ASSERT_TRUE(screen.until("\x1b[J", from));
    ASSERT_EQ(kill(child.pid, SIGINT), 0);
    EXPECT_EQ(waitForEnd(child.pid), 0);
    screen.rest();
    EXPECT_EQ(screen.seen.substr(screen.seen.size() - std::string(kLeave).size()), kLeave);
    close(child.out);
}

#endif

}  // namespace
