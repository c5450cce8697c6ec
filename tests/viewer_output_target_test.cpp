// --output onto every kind of name: the board's own files (refused by
// identity), devices and FIFOs (written through), links (followed), a
// directory or socket (refused), a file of another owner, and a directory
// full of a killed viewer's leftovers.  The kinds of names, links and
// owners are POSIX's own; the killed viewers are met on both hosts.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#include <utime.h>
#endif

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "support/test_util.h"
#include "viewer_fixture.h"

using namespace viewer_test;

namespace {

const char* const kOld = "the view as it was\r\n";

tb::RunResult viewIn(const std::string& dir, std::vector<std::string> args,
                     std::vector<std::string> env = {}, std::vector<std::string> prefix = {}) {
    tb::RunOptions o;
    o.cwd = dir;
    o.program = TALLYBACK_BIN_STATS;
    o.args = std::move(args);
    o.env = std::move(env);
    o.prefix = std::move(prefix);
    return tb::runProgram(o);
}

#ifndef _WIN32
struct stat statOf(const std::string& path, bool follow = true) {
    struct stat st {};
    EXPECT_EQ(follow ? stat(path.c_str(), &st) : lstat(path.c_str(), &st), 0) << path;
    return st;
}

// A board's working directory: the statistics file, a no-show list, a run
// marker, the board configuration (its 30th line names the caller logs) and
// node 2's caller log, each with bytes of its own.
struct Board {
    tb::ScopedTempDir dir;
    std::vector<std::string> env;
    std::vector<std::pair<std::string, std::string>> files;  // name, bytes

    Board() {
        std::string config;
        for (int line = 1; line <= 29; ++line) config += "line " + std::to_string(line) + "\r\n";
        config += dir.file("NODELOG") + "\r\n";
        files = {{"callerlg.dat", partlyFilled(12).bytes()},
                 {"noshow.3", "SOME USER\r\n"},
                 {"lastlog.004", std::string(132, '\x01')},
                 {"board.dat", config},
                 {"NODELOG2", "caller log of node 2\r\n"},
                 {"NODELOG1234", "caller log of node 1234\r\n"},
                 {"lastlog.1234", std::string(8, '\x02')}};
        for (const auto& [name, bytes] : files) tb::writeFile(dir.file(name), bytes);
        env = {"PCBDAT=" + dir.file("board.dat"), "PCBNODE=2"};
    }

    void expectUntouched() const {
        for (const auto& [name, bytes] : files)
            EXPECT_EQ(tb::readFile(dir.file(name)), bytes) << name;
    }
};
#endif

}  // namespace

#ifndef _WIN32

TEST(ViewerOutputTarget, TheBoardsOwnFilesAreRefusedWhateverTheirName) {
    Board board;
    const std::string& d = board.dir.path;
    ASSERT_EQ(mkdir(board.dir.file("sub").c_str(), 0755), 0);
    // Other names for the same files: hard links, symbolic links, another
    // spelling of the path.
    ASSERT_EQ(link(board.dir.file("callerlg.dat").c_str(), board.dir.file("hard.txt").c_str()), 0);
    ASSERT_EQ(symlink("../lastlog.004", board.dir.file("sub/marker.txt").c_str()), 0);
    ASSERT_EQ(link(board.dir.file("NODELOG2").c_str(), board.dir.file("sub/log.txt").c_str()), 0);
    struct Case {
        const char* target;
        const char* says;
    } cases[] = {
        {"callerlg.dat",
         "will not write over callerlg.dat: it is the statistics file, which "
         "tallyback-stats only reads\n"},
        {"./sub/../callerlg.dat", "it is the statistics file callerlg.dat,"},
        {"hard.txt",
         "will not write over hard.txt: it is the statistics file callerlg.dat, "
         "which tallyback-stats only reads\n"},
        {"noshow.3", "it is a no-show list"},
        {"lastlog.004", "it is a run marker"},
        {"sub/marker.txt", "it is a run marker lastlog.004"},
        {"board.dat", "it is the board configuration"},
        {"NODELOG2", "it is a caller log"},
        {"sub/log.txt", "it is a caller log"},
        // Any node's, whatever its number.
        {"NODELOG1234", "it is a caller log"},
        {"lastlog.1234", "it is a run marker"},
    };
    std::vector<std::string> before = tb::namesIn(d);
    for (const Case& c : cases) {
        for (const char* view : {"--csv", "--json", "--bulletin"}) {
            SCOPED_TRACE(std::string(c.target) + " " + view);
            tb::RunResult r = viewIn(d, {view, "-o", c.target}, board.env);
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.out, "");
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("return code"), std::string::npos) << r.err;
        }
    }
    board.expectUntouched();
    EXPECT_EQ(tb::namesIn(d), before);
    EXPECT_EQ(statOf(board.dir.file("sub/marker.txt"), false).st_mode & S_IFMT,
              static_cast<unsigned>(S_IFLNK));
    // Showing another statistics file, the working directory's own is still
    // guarded; after the refusals a real run of the writer still reads its file.
    tb::writeFile(board.dir.file("copy.dat"), partlyFilled(3).bytes());
    tb::RunResult other = viewIn(d, {"copy.dat", "--csv", "-o", "callerlg.dat"}, board.env);
    EXPECT_EQ(other.status, 2);
    EXPECT_NE(other.err.find("it is a statistics file"), std::string::npos) << other.err;
    tb::RunResult check = viewIn(d, {"--check"});
    EXPECT_EQ(check.status, 0) << check.err;
    board.expectUntouched();
}

TEST(ViewerOutputTarget, DevicesAndFifosAreWrittenStraightThrough) {
    tb::ScopedTempDir dir;
    tb::writeFile(dir.file("callerlg.dat"), partlyFilled(5).bytes());
    std::string view = viewStats(dir.path, {"--csv"}).out;
    ASSERT_FALSE(view.empty());

    // A FIFO made here: a reader gets the view, and the FIFO stays one.
    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0644), 0);
    std::string got;
    std::thread reader([&] {
        int fd = open(dir.file("pipe").c_str(), O_RDONLY);
        char buffer[4096];
        ssize_t n;
        while (fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0)
            got.append(buffer, static_cast<std::size_t>(n));
        if (fd >= 0) close(fd);
    });
    tb::RunResult piped = viewIn(dir.path, {"--csv", "-o", "pipe"});
    // Should the viewer never have opened the FIFO, the reader still waits
    // for a writer: this open lets it go.
    int unblock = open(dir.file("pipe").c_str(), O_WRONLY | O_NONBLOCK);
    if (unblock >= 0) close(unblock);
    reader.join();
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(got, view);
    EXPECT_TRUE(S_ISFIFO(statOf(dir.file("pipe"), false).st_mode));

    // A null device made here (root may make device nodes): still the same
    // device after the view went into it.
    if (geteuid() != 0) GTEST_SKIP() << "only root makes device nodes";
    if (mknod(dir.file("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "no device nodes here: " << std::strerror(errno);
    int probe = open(dir.file("null").c_str(), O_WRONLY);
    if (probe < 0) GTEST_SKIP() << "devices do not open here (nodev): " << std::strerror(errno);
    close(probe);
    ASSERT_EQ(symlink("null", dir.file("tonull").c_str()), 0);
    for (const char* target : {"null", "tonull"}) {
        SCOPED_TRACE(target);
        tb::RunResult r = viewIn(dir.path, {"--json", "-o", target});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        struct stat st = statOf(dir.file("null"), false);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
        EXPECT_EQ(st.st_rdev, makedev(1, 3));
    }
    EXPECT_EQ(tb::namesIn(dir.path),
              (std::vector<std::string>{"callerlg.dat", "null", "pipe", "tonull"}));
}

TEST(ViewerOutputTarget, LinksAreFollowedAndKept) {
    tb::ScopedTempDir dir;
    tb::writeFile(dir.file("callerlg.dat"), partlyFilled(5).bytes());
    ASSERT_EQ(mkdir(dir.file("www").c_str(), 0755), 0);
    tb::writeFile(dir.file("www/stats.html"), kOld);
    ASSERT_EQ(chmod(dir.file("www/stats.html").c_str(), 0604), 0);
    // A chain of a relative and an absolute link, a dangling one, and a loop.
    ASSERT_EQ(symlink(dir.file("www/stats.html").c_str(), dir.file("abs").c_str()), 0);
    ASSERT_EQ(symlink("abs", dir.file("page.html").c_str()), 0);
    ASSERT_EQ(symlink("www/new.txt", dir.file("dangling").c_str()), 0);
    ASSERT_EQ(symlink("loop2", dir.file("loop1").c_str()), 0);
    ASSERT_EQ(symlink("loop1", dir.file("loop2").c_str()), 0);

    tb::RunResult page = viewIn(dir.path, {"--html", "-o", "page.html"}, {}, tb::boardClock());
    EXPECT_EQ(page.status, 0) << page.err;
    EXPECT_EQ(tb::readFile(dir.file("www/stats.html")),
              viewStats(dir.path, {"--html"}, tb::boardClock()).out);
    EXPECT_EQ(statOf(dir.file("www/stats.html")).st_mode & 07777, 0604u);
    EXPECT_TRUE(S_ISLNK(statOf(dir.file("page.html"), false).st_mode));
    EXPECT_TRUE(S_ISLNK(statOf(dir.file("abs"), false).st_mode));

    tb::RunResult fresh = viewIn(dir.path, {"--oneline", "-o", "dangling"}, {}, tb::boardClock());
    EXPECT_EQ(fresh.status, 0) << fresh.err;
    EXPECT_EQ(tb::readFile(dir.file("www/new.txt")),
              viewStats(dir.path, {"--oneline"}, tb::boardClock()).out);
    EXPECT_TRUE(S_ISLNK(statOf(dir.file("dangling"), false).st_mode));

    tb::RunResult loop = viewIn(dir.path, {"--oneline", "-o", "loop1"});
    EXPECT_EQ(loop.status, 2);
    EXPECT_EQ(loop.err, "tallyback-stats: loop1 is a loop of symbolic links\n");
    EXPECT_EQ(tb::namesIn(dir.file("www")), (std::vector<std::string>{"new.txt", "stats.html"}));
}

TEST(ViewerOutputTarget, DirectoriesAndSocketsAreRefused) {
    tb::ScopedTempDir dir;
    tb::writeFile(dir.file("callerlg.dat"), partlyFilled(5).bytes());
    ASSERT_EQ(mkdir(dir.file("adir").c_str(), 0755), 0);
    ASSERT_EQ(symlink("adir", dir.file("todir").c_str()), 0);
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string socketPath = dir.file("sock");
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    struct Case {
        const char* target;
        const char* says;
    } cases[] = {
        {"adir", "tallyback-stats: cannot write to adir: it is a directory\n"},
        {"todir", "tallyback-stats: cannot write to todir: it is a directory\n"},
        {"sock", "tallyback-stats: cannot write to sock: it is a socket\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        tb::RunResult r = viewIn(dir.path, {"--bulletin", "-o", c.target});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.says);
    }
    close(s);
    EXPECT_TRUE(tb::namesIn(dir.file("adir")).empty());
    EXPECT_TRUE(S_ISSOCK(statOf(socketPath, false).st_mode));
}

// Root keeps another user's file theirs; an ordinary user keeps the group
// where they are in it, and is told what changed.
TEST(ViewerOutputTarget, OwnerAndGroupAreKeptWhereTheUserMay) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to make files of other owners";
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is missing";
    tb::ScopedTempDir dir;
    ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);
    tb::writeFile(dir.file("callerlg.dat"), partlyFilled(5).bytes());
    ASSERT_EQ(chmod(dir.file("callerlg.dat").c_str(), 0644), 0);
    const uid_t kUser = 65534;
    const gid_t kGroup = 65534;
    const gid_t kOtherGroup = 65533;
    std::vector<std::string> asUser = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                       "--clear-groups", "--"};
    // The user must reach the directory and run the viewer at all: a build
    // under a directory only root may enter (mktemp -d) stops it first.
    for (const std::vector<std::string>& probe :
         {std::vector<std::string>{"-w", dir.path},
          std::vector<std::string>{"-x", TALLYBACK_BIN_STATS}}) {
        tb::RunOptions o;
        o.prefix = asUser;
        o.program = "/usr/bin/test";
        o.args = probe;
        if (tb::runProgram(o).status != 0) GTEST_SKIP() << "user 65534 cannot reach " << probe[1];
    }
    struct Case {
        const char* name;
        uid_t owner;
        gid_t group;
        bool byUser;
        uid_t wantOwner;
        gid_t wantGroup;
        const char* note;
    } cases[] = {
        {"root over another's file", 1234, kOtherGroup, false, 1234, kOtherGroup, ""},
        {"user over root's file in the user's group", 0, kGroup, true, kUser, kGroup,
         "tallyback-stats: out.html now belongs to you: only root can keep another user's file "
         "theirs (its group and permissions are kept)\n"},
        {"user over a file of another group", 0, kOtherGroup, true, kUser, kGroup,
         "tallyback-stats: out.html now belongs to you and your group: only root can keep "
         "another user's file theirs, and you are not in its group (its permissions are kept)\n"},
        {"user over the user's own file", kUser, kGroup, true, kUser, kGroup, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tb::writeFile(dir.file("out.html"), kOld);
        ASSERT_EQ(chown(dir.file("out.html").c_str(), c.owner, c.group), 0);
        ASSERT_EQ(chmod(dir.file("out.html").c_str(), 0644), 0);
        std::vector<std::string> prefix = c.byUser ? asUser : std::vector<std::string>{};
        for (const std::string& word : tb::boardClock()) prefix.push_back(word);
        tb::RunResult r = viewIn(dir.path, {"--oneline", "-o", "out.html"}, {}, prefix);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, c.note);
        struct stat st = statOf(dir.file("out.html"));
        EXPECT_EQ(st.st_uid, c.wantOwner);
        EXPECT_EQ(st.st_gid, c.wantGroup);
        EXPECT_EQ(st.st_mode & 07777, 0644u);
        EXPECT_EQ(tb::readFile(dir.file("out.html")),
                  viewStats(dir.path, {"--oneline"}, tb::boardClock()).out);
    }
    // In a sticky directory (as /tmp) only root and the owner may replace a
    // file: the rename is refused, said in words, and nothing stays behind.
    ASSERT_EQ(chmod(dir.path.c_str(), 01777), 0);
    tb::writeFile(dir.file("out.html"), kOld);
    ASSERT_EQ(chown(dir.file("out.html").c_str(), 0, 0), 0);
    tb::RunResult sticky = viewIn(dir.path, {"--oneline", "-o", "out.html"}, {}, asUser);
    EXPECT_EQ(sticky.status, 1);
    EXPECT_EQ(sticky.err,
              "tallyback-stats: cannot write out.html: the new view could not be put in its "
              "place (permission denied: the directory, the share or a program that has the "
              "file open does not let it be replaced); out.html is left as it was\n");
    EXPECT_EQ(tb::readFile(dir.file("out.html")), kOld);
    ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);
    // An ordinary user may not read the statistics file: said in words.
    ASSERT_EQ(chmod(dir.file("callerlg.dat").c_str(), 0600), 0);
    tb::RunResult denied = viewIn(dir.path, {"--oneline"}, {}, asUser);
    EXPECT_EQ(denied.status, 1);
    EXPECT_EQ(denied.err, "tallyback-stats: cannot open callerlg.dat: permission denied\n");
    EXPECT_EQ(tb::namesIn(dir.path), (std::vector<std::string>{"callerlg.dat", "out.html"}));
}

#endif

// Viewers killed in the instant before the rename never stop the next
// --output.  On POSIX their leftovers go once they are old (a free lock
// proves nothing on a share whose locks stay on one machine), so a hundred
// of them pile up first; on Windows a dead viewer's leftover, which no one
// holds, goes at the next --output, so a few kills show it.  Leftovers of
// the old name go at once.
TEST(ViewerOutputTarget, KilledViewersNeverStopOutput) {
#ifdef _WIN32
    constexpr int kKilled = 10;
#else
    constexpr int kKilled = 100;
#endif
    tb::ScopedTempDir dir;
    tb::writeFile(dir.file("callerlg.dat"), partlyFilled(5).bytes());
    tb::writeFile(dir.file("out.txt"), kOld);
    for (int n = 1; n <= 100; ++n)
        tb::writeFile(dir.file(".out.txt.tmp" + std::to_string(n)), "leftover of an older viewer");
    for (int run = 0; run < kKilled; ++run) {
        tb::RunResult killed = viewIn(dir.path, {"--bulletin", "-o", "out.txt"},
                                      {tb::kFaultHooks, "TB_CRASH_AT_RENAME=1"});
        ASSERT_EQ(killed.status, 99) << killed.err;
        ASSERT_EQ(tb::readFile(dir.file("out.txt")), kOld);
    }
    std::vector<std::string> leftovers;
    for (const std::string& name : tb::namesIn(dir.path))
        if (name.rfind("..out.txt.new.tb", 0) == 0) leftovers.push_back(name);
#ifdef _WIN32
    EXPECT_EQ(leftovers.size(), 1u);  // the last one's: each earlier one went at the next
    tb::RunResult r = viewIn(dir.path, {"--bulletin", "-o", "out.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tb::readFile(dir.file("out.txt")), viewStats(dir.path, {"--bulletin"}).out);
#else
    // A leftover younger than an hour may still be a viewer's on another
    // machine of a share whose locks stay on one machine: it stays, and it
    // never stops the next --output.
    EXPECT_EQ(leftovers.size(), 100u);
    tb::RunResult r = viewIn(dir.path, {"--bulletin", "-o", "out.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tb::readFile(dir.file("out.txt")), viewStats(dir.path, {"--bulletin"}).out);
    // Once they are old, the next --output removes every one of them.
    struct utimbuf old = {std::time(nullptr) - 7200, std::time(nullptr) - 7200};
    for (const std::string& name : leftovers) ASSERT_EQ(utime(dir.file(name).c_str(), &old), 0);
    r = viewIn(dir.path, {"--bulletin", "-o", "out.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
#endif
    EXPECT_EQ(tb::namesIn(dir.path), (std::vector<std::string>{"callerlg.dat", "out.txt"}));
}
