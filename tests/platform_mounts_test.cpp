// Whole runs on file systems mounted for the test: btrfs on a loop-mounted
// image (top level, a subvolume, a nested subvolume, a bind mount of it),
// overlay and tmpfs.  Each run must name the file system, store the session
// and leave the statistics file and the marker alone in the directory; the
// viewer must find the file too.  Needs root, loop devices and mkfs.btrfs;
// skipped with the reason elsewhere.  Every mount is taken down when the
// test ends, also when it fails.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/caller_sessions.h"
#include "support/test_util.h"

namespace {

constexpr const char* kMkfsBtrfs = "/usr/sbin/mkfs.btrfs";
constexpr const char* kBtrfs = "/usr/bin/btrfs";
constexpr const char* kMount = "/usr/bin/mount";

// "" when mounts can be made here; else why not.
std::string whyNoMounts() {
    if (geteuid() != 0) return "needs root to mount file systems";
    if (!tb::fileExists("/dev/loop-control")) return "no loop devices (/dev/loop-control)";
    if (!tb::fileExists(kMkfsBtrfs) || !tb::fileExists(kBtrfs))
        return "btrfs-progs is not installed (mkfs.btrfs, btrfs)";
    return "";
}

tb::RunResult command(const std::string& program, const std::vector<std::string>& args) {
    tb::RunOptions o;
    o.program = program;
    o.args = args;
    o.env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
    return tb::runProgram(o);
}

// Mount points made by the test, taken down in reverse order at the end.
struct Mounts {
    std::vector<std::string> points;
    std::string error;  // what the last refused mount said
    bool mount(const std::vector<std::string>& args) {
        tb::RunResult r = command(kMount, args);
        error = r.out + r.err;
        if (r.status == 0) points.push_back(args.back());
        return r.status == 0;
    }
    ~Mounts() {
        // Lazily: a loop device made by "mount -o loop" goes with its mount.
        for (auto it = points.rbegin(); it != points.rend(); ++it)
            ::umount2(it->c_str(), MNT_DETACH);
    }
};

// A board directory below root with node 1's caller log; the board
// configuration file's path.
std::string makeBoard(const tb::ScopedTempDir& root) {
    std::string board = root.file("board");
    mkdir(board.c_str(), 0755);
    std::string pcbdat = board + "/board.dat";
    tb::writeFile(pcbdat, tb::boardConfig(board + "/CALLER", "10"));
    tb::writeFile(board + "/CALLER1",
                  tb::callerLog({"*", "10-02-24 (14:05) (1) JOHN DOE (28800)  -  ANYTOWN, NY",
                                 "      Message Left: to ALL",
                                 "10-02-24 (14:35) JOHN DOE Off Normally", "*"}));
    return pcbdat;
}

TEST(PlatformMounts, RunsOnBtrfsOverlayAndTmpfs) {
    std::string why = whyNoMounts();
    if (!why.empty()) GTEST_SKIP() << why;
    tb::ScopedTempDir root;
    std::string pcbdat = makeBoard(root);

    Mounts mounts;
    std::string image = root.file("btrfs.img");
    std::string btrfs = root.file("btrfs");
    std::string bound = root.file("bound");
    std::string tmpfs = root.file("tmpfs");
    std::string merged = root.file("merged");
    for (const std::string& d : {btrfs, bound, tmpfs, merged, root.file("lower")})
        ASSERT_EQ(0, mkdir(d.c_str(), 0755)) << d;
    tb::writeFile(image, "");
    ASSERT_EQ(0, ::truncate(image.c_str(), 128L << 20));  // sparse
    tb::RunResult made = command(kMkfsBtrfs, {"-q", image});
    ASSERT_EQ(0, made.status) << made.out << made.err;
    // The first mount tells whether this machine lets us mount at all (a
    // container without the right to); after that every mount must work.
    if (!mounts.mount({"-o", "loop", image, btrfs}))
        GTEST_SKIP() << "cannot mount a loop device here: " << mounts.error;
    ASSERT_EQ(0, command(kBtrfs, {"-q", "subvolume", "create", btrfs + "/sub"}).status);
    ASSERT_EQ(0, command(kBtrfs, {"-q", "subvolume", "create", btrfs + "/sub/nested"}).status);
    ASSERT_TRUE(mounts.mount({"--bind", btrfs + "/sub/nested", bound})) << mounts.error;
    ASSERT_TRUE(mounts.mount({"-t", "tmpfs", "tmpfs", tmpfs})) << mounts.error;
    // The overlay's upper layer on the tmpfs, so that it is not the btrfs.
    for (const char* d : {"/upper", "/work"}) ASSERT_EQ(0, mkdir((tmpfs + d).c_str(), 0755));
    ASSERT_TRUE(mounts.mount({"-t", "overlay", "overlay", "-o",
                              "lowerdir=" + root.file("lower") + ",upperdir=" + tmpfs +
                                  "/upper,workdir=" + tmpfs + "/work",
                              merged}))
        << mounts.error;
    std::string tmpfsNode = tmpfs + "/node";
    std::string boundNode = bound + "/node";  // a directory of its own in the nested subvolume
    for (const std::string& d : {tmpfsNode, boundNode}) ASSERT_EQ(0, mkdir(d.c_str(), 0755));

    const struct {
        std::string directory;
        const char* type;
    } cases[] = {
        {btrfs, "btrfs"},     {btrfs + "/sub", "btrfs"}, {btrfs + "/sub/nested", "btrfs"},
        {boundNode, "btrfs"}, {merged, "overlay"},       {tmpfsNode, "tmpfs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.directory);
        tb::RunOptions o;
        o.cwd = c.directory;
        o.env = {"PCBDAT=" + pcbdat, "PCBNODE=1"};
        std::vector<std::string> expected = tb::namesIn(c.directory);  // a subvolume or two
        expected.insert(expected.end(), {"callerlg.dat", "lastlog.001"});
        std::sort(expected.begin(), expected.end());
        tb::RunResult r = tb::runProgram(o);
        EXPECT_EQ(0, r.status) << r.out;
        EXPECT_NE(std::string::npos, r.out.find(std::string("szFSDName = ") + c.type + "\n"))
            << r.out;
        EXPECT_EQ(std::string::npos, r.out.find("Warning: "))
            << r.out;  // their locks reach every opener
        EXPECT_EQ(132496, tb::fileSize(c.directory + "/callerlg.dat"));
        EXPECT_EQ(expected, tb::namesIn(c.directory));

        tb::RunOptions v;
        v.cwd = c.directory;
        v.program = TALLYBACK_BIN_STATS;
        tb::RunResult view = tb::runProgram(v);
        EXPECT_EQ(0, view.status) << view.out << view.err;
        EXPECT_NE(std::string::npos, view.out.find("JOHN DOE")) << view.out;
    }
}

// A disk that fills up in the middle of a write: a tmpfs too small for the
// statistics file.  A file the run makes is never seen; a sysop's empty file
// stays empty, with its owner and permissions, and is initialised in place
// once there is room.
TEST(PlatformMounts, FullDiskLeavesNoFileAndASysopsEmptyFileEmpty) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount file systems";
    tb::ScopedTempDir root;
    std::string pcbdat = makeBoard(root);
    std::string small = root.file("small");
    mkdir(small.c_str(), 0755);
    Mounts mounts;
    if (!mounts.mount({"-t", "tmpfs", "-o", "size=64k", "tmpfs", small}))
        GTEST_SKIP() << "cannot mount a tmpfs here: " << mounts.error;
    tb::RunOptions o;
    o.cwd = small;
    o.env = {"PCBDAT=" + pcbdat, "PCBNODE=1"};

    tb::RunResult made = tb::runProgram(o);
    EXPECT_EQ(6, made.status) << made.out;
    EXPECT_NE(std::string::npos, made.out.find("Can't write callerlg.dat\n")) << made.out;
    EXPECT_EQ(std::vector<std::string>{}, tb::namesIn(small)) << "no file, no temporary, no marker";

    std::string stats = small + "/callerlg.dat";
    tb::writeFile(stats, "");
    ASSERT_EQ(0, chown(stats.c_str(), 4321, 4322));
    ASSERT_EQ(0, chmod(stats.c_str(), 0660));
    auto expectOwnerKept = [&] {
        struct stat st;
        ASSERT_EQ(0, stat(stats.c_str(), &st));
        EXPECT_EQ(4321u, st.st_uid);
        EXPECT_EQ(4322u, st.st_gid);
        EXPECT_EQ(0660u, st.st_mode & 0777);
    };
    tb::RunResult full = tb::runProgram(o);
    EXPECT_EQ(6, full.status) << full.out;
    EXPECT_NE(std::string::npos, full.out.find("Can't write callerlg.dat\n")) << full.out;
    EXPECT_EQ(0, tb::fileSize(stats));
    expectOwnerKept();
    EXPECT_EQ(std::vector<std::string>{"callerlg.dat"}, tb::namesIn(small));

    ASSERT_EQ(0, command(kMount, {"-o", "remount,size=1m", small}).status);
    tb::RunResult room = tb::runProgram(o);
    EXPECT_EQ(0, room.status) << room.out;
    EXPECT_EQ(132496, tb::fileSize(stats));
    expectOwnerKept();
}

constexpr const char* kBindfs = "/usr/bin/bindfs";

// A FUSE file system (bindfs of a directory; its type is plain "fuse"): its locks
// hold within the one mount, so the run names it once after the file's
// name, in words, and goes on; the viewer says nothing of it.
TEST(PlatformMounts, AFuseMountIsNamedOnceAndTheRunGoesOn) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount file systems";
    if (!tb::fileExists("/dev/fuse")) GTEST_SKIP() << "no /dev/fuse";
    if (!tb::fileExists(kBindfs)) GTEST_SKIP() << "bindfs is not installed";
    tb::ScopedTempDir root;
    std::string pcbdat = makeBoard(root);
    std::string real = root.file("real");
    std::string view = root.file("view");
    for (const std::string& d : {real, view}) ASSERT_EQ(0, mkdir(d.c_str(), 0755));
    Mounts mounts;
    tb::RunResult bound = command(kBindfs, {real, view});
    ASSERT_EQ(0, bound.status) << bound.out << bound.err;
    mounts.points.push_back(view);

    tb::RunOptions o;
    o.cwd = view;
    o.env = {"PCBDAT=" + pcbdat, "PCBNODE=1"};
    tb::RunResult r = tb::runProgram(o);
    EXPECT_EQ(0, r.status) << r.out;
    const std::string warning =
        "szFSDName = fuse\nCallerlog Name: callerlg.dat\n"
        "Warning: callerlg.dat lies on a FUSE file system (fuse), whose locks hold within "
        "this one mount: nodes on other machines may update it at the same time as this one\n"
        "Type 1\n";
    EXPECT_NE(std::string::npos, r.out.find(warning)) << r.out;
    EXPECT_EQ(1, tb::countOf(r.out, "Warning: "));
    EXPECT_EQ(132496, tb::fileSize(real + "/callerlg.dat"));  // stored, through the mount

    tb::RunOptions v;
    v.cwd = view;
    v.program = TALLYBACK_BIN_STATS;
    v.args = {"--check"};
    tb::RunResult check = tb::runProgram(v);
    EXPECT_EQ(0, check.status) << check.out << check.err;
    EXPECT_EQ("callerlg.dat: sound: 1001 slots, 1 call stored\n", check.out + check.err);
}

}  // namespace
