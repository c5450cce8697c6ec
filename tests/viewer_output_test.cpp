// --output FILE: the whole view in place of FILE, or FILE as it was.
#include <gtest/gtest.h>

#include <dirent.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/file_holder.h"
#include "support/test_util.h"
#include "viewer_fixture.h"

using namespace viewer_test;

namespace {

std::set<std::string> namesIn(const std::string& dir) {
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

const char* const kOld = "the bulletin as it was\r\n";

}  // namespace

TEST(ViewerOutput, EveryViewWrittenWholeInPlaceOfTheFile) {
    tb::ScopedTempDir dir;
    tb::writeFile(dir.file("callerlg.dat"), partlyFilled(12).bytes());
    // A leftover of a killed viewer of the old naming: taken away once a
    // view is in place.
    tb::writeFile(dir.file(".out.txt.tmp1"), "leftover");
    for (std::vector<std::string> view : {std::vector<std::string>{},
                                          {"--bulletin"},
                                          {"--json"},
                                          {"-c"},
                                          {"--hours"},
                                          {"--days"},
                                          {"--nodes"},
                                          {"--top", "3"},
                                          {"--oneline"},
                                          {"--check"}}) {
        SCOPED_TRACE(view.empty() ? "overview" : view[0]);
        tb::writeFile(dir.file("out.txt"), kOld);
#ifndef _WIN32
        ASSERT_EQ(chmod(dir.file("out.txt").c_str(), 0640), 0);
#endif
        tb::RunResult shown = viewStats(dir.path, view, tb::boardClock());
        ASSERT_EQ(shown.status, 0) << shown.err;
        std::vector<std::string> args = view;
        args.insert(args.end(), {"-o", "out.txt"});
        tb::RunResult written = viewStats(dir.path, args, tb::boardClock());
        EXPECT_EQ(written.status, 0) << written.err;
        EXPECT_EQ(written.out, "");
        EXPECT_EQ(written.err, "");
        EXPECT_EQ(tb::readFile(dir.file("out.txt")), shown.out);
#ifndef _WIN32
        // The file's mode is kept (POSIX's own).
        struct stat st;
        ASSERT_EQ(stat(dir.file("out.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
#endif
        EXPECT_EQ(namesIn(dir.path), (std::set<std::string>{"callerlg.dat", "out.txt"}));
    }
    // A new file is made; a damaged statistics file's --check report is
    // written too, with status 1.
    tb::RunResult fresh = viewStats(dir.path, {"--bulletin", "--output=new.txt"}, tb::boardClock());
    EXPECT_EQ(fresh.status, 0) << fresh.err;
    EXPECT_EQ(tb::readFile(dir.file("new.txt")),
              viewStats(dir.path, {"--bulletin"}, tb::boardClock()).out);
    tb::writeFile(dir.file("short.dat"), "short");
    tb::RunResult damaged =
        viewStats(dir.path, {"--check", "short.dat", "-o", "check.txt"}, tb::boardClock());
    EXPECT_EQ(damaged.status, 1);
    EXPECT_EQ(tb::readFile(dir.file("check.txt")),
              "short.dat: damaged:\n  the file is 5 bytes long, too short for its header\n");
}

TEST(ViewerOutput, OnAnyFailureTheFileIsLeftAsItWas) {
    tb::ScopedTempDir dir;
    tb::writeFile(dir.file("callerlg.dat"), partlyFilled(12).bytes());
    tb::writeFile(dir.file("damaged.dat"), partlyFilled(12).bytes().substr(0, 500));
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("adir")));
#ifndef _WIN32
    const std::string fsize = "/usr/bin/prlimit";
#endif
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> prefix;
        std::vector<std::string> env;
        const char* out;  // the --output file
        const char* says;
        int status;
    } cases[] = {
        {"no statistics file",
         {"--bulletin", "nothere.dat"},
         {},
         {},
         "out.txt",
         "tallyback-stats: no statistics file nothere.dat\n",
         1},
        {"damaged statistics file",
         {"--bulletin", "damaged.dat"},
         {},
         {},
         "out.txt",
         "damaged.dat is damaged; nothing shown",
         1},
        {"usage error", {"--bulletin", "--last", "0"}, {}, {}, "out.txt", "out of range", 2},
        {"no such directory",
         {"--bulletin"},
         {},
         {},
         "nodir/out.txt",
         "tallyback-stats: cannot write nodir/out.txt: no such directory; nodir/out.txt is left "
         "as it was\n",
         1},
        {"a directory in the way",
         {"--bulletin"},
         {},
         {},
         "adir",
         "tallyback-stats: cannot write to adir: it is a directory\n",
         2},
#ifndef _WIN32
        // Files may grow to 100 bytes only (SIGXFSZ ignored): the write fails
        // part of the way (prlimit is Linux's).
        {"disk full",
         {"--json"},
         {fsize, "--fsize=100:100", "--", "/bin/sh", "-c", "trap '' XFSZ; exec \"$0\" \"$@\""},
         {},
         "out.txt",
         "cannot write out.txt: file too large; out.txt is left as it was",
         1},
#endif
        // Killed at its first write, as by a power cut: only the temporary
        // holds anything of the new view.
        {"interrupted", {"--bulletin"}, {}, {tb::kFaultHooks, "TB_CRASH_AT=1"}, "out.txt", "", 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
#ifndef _WIN32
        if (!c.prefix.empty() && access(c.prefix[0].c_str(), X_OK) != 0) {
            ADD_FAILURE() << c.prefix[0] << " is missing";
            continue;
        }
#endif
        std::string target = dir.file(c.out);
        bool isDir = std::string(c.out) == "adir";
        bool inDir = std::string(c.out).find('/') == std::string::npos;
        if (!isDir && inDir) tb::writeFile(target, kOld);
        std::set<std::string> before = namesIn(dir.path);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--output", c.out});
        tb::RunOptions o;
        o.cwd = dir.path;
        o.program = TALLYBACK_BIN_STATS;
        o.args = args;
        o.prefix = c.prefix;
        o.env = c.env;
        tb::RunResult r = tb::runProgram(o);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        if (isDir) {
            EXPECT_TRUE(namesIn(target).empty());
        } else if (inDir) {
            EXPECT_EQ(tb::readFile(target), kOld);
        }
        std::set<std::string> after = namesIn(dir.path);
        if (c.status == 99) {
            // Killed before the new file had a name, so nothing of it is
            // left; a later run puts the view in place.
            tb::RunResult again = viewStats(dir.path, {"--bulletin", "-o", "out.txt"});
            EXPECT_EQ(again.status, 0) << again.err;
            EXPECT_EQ(tb::readFile(target), viewStats(dir.path, {"--bulletin"}).out);
#ifdef _WIN32
            // Windows makes no file without a name: the killed view's
            // temporary is there until the later run takes it away.
            after = namesIn(dir.path);
#endif
        }
        EXPECT_EQ(after, before);
    }
}

// A node's update holding the statistics file past the viewer's wait: the
// bulletin is not touched.
TEST(ViewerOutput, HeldStatisticsFileLeavesTheBulletin) {
    if (!tb::haveFaketime()) GTEST_SKIP() << "faketime is not installed";
    tb::ScopedTempDir dir;
    tb::writeFile(dir.file("callerlg.dat"), partlyFilled(3).bytes());
    tb::writeFile(dir.file("lastcall.txt"), kOld);
    tb::FileHolder holder;
    ASSERT_TRUE(holder.start(dir.file("callerlg.dat")));
    tb::RunResult r =
        viewStats(dir.path, {"--bulletin", "-o", "lastcall.txt"}, {tb::kFaketime, "-f", "+0 x100"});
    holder.stop();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("is still held by a node's update after 10 seconds"), std::string::npos)
        << r.err;
    EXPECT_EQ(tb::readFile(dir.file("lastcall.txt")), kOld);
    EXPECT_EQ(namesIn(dir.path), (std::set<std::string>{"callerlg.dat", "lastcall.txt"}));
}
