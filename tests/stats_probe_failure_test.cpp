// A run whose file-system query fails: the message, status 5, no report, and
// nothing stored, the run marker included.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "support/test_util.h"

namespace {

#ifdef _WIN32
// The traced program, whose question for the volume's file system is
// refused as an unready drive's (tests/hooks/fault_calls_win32.cpp).
tb::RunResult runWithoutFileSystem(const std::string& dir) {
    tb::RunOptions options;
    options.cwd = dir;
    options.env = {"PCBDAT=board.dat", "PCBNODE=5", tb::kFaultHooks, "TB_FAIL_FS_QUERY=1"};
    return tb::runProgram(options);
}
#else
// Runs the program in a private mount namespace whose /proc is an empty
// tmpfs, so the mount table the query reads is not there.
tb::RunResult runWithoutFileSystem(const std::string& dir) {
    tb::RunOptions options;
    options.cwd = dir;
    options.env = {"PCBDAT=board.dat", "PCBNODE=5"};
    options.prefix = {"/usr/bin/unshare",
                      "-m",
                      "--propagation",
                      "private",
                      "/bin/sh",
                      "-c",
                      "mount -t tmpfs none /proc && exec \"$0\""};
    return tb::runProgram(options);
}
#endif

TEST(StatsProbeFailureTest, EndsWithStatus5AndStoresNothing) {
#ifndef _WIN32
    if (geteuid() != 0 || !tb::fileExists("/usr/bin/unshare"))
        GTEST_SKIP() << "needs root and unshare to hide the mount table";
#endif
    tb::ScopedTempDir dir;
    tb::writeFile(dir.file("board.dat"), tb::boardConfig("CALLER", "10"));
    tb::writeFile(dir.file("CALLER5"),
                  tb::callerLog({"*", "12-22-26 (14:05) (1) JOHN DOE (33600)  -  SPRINGFIELD",
                                 "14:06 Message Left: to SYSOP",
                                 "12-22-26 (14:31) JOHN DOE Off Normally", "*"}));
    // A marker of an earlier session stays as it was.
    const std::string marker("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
    tb::writeFile(dir.file("lastlog.005"), marker);

    tb::RunResult r = runWithoutFileSystem(dir.path);
#ifndef _WIN32
    if (r.out.find("Tallyback started at") == std::string::npos)
        GTEST_SKIP()
            << "the program cannot start without /proc here (a sanitizer runtime needs it): "
            << r.err;
#endif
    EXPECT_EQ(5, r.status) << r.out << r.err;
    const std::string tail = "DosQueryFSAttach error: return code = ";
    std::size_t at = r.out.rfind(tail);
    ASSERT_NE(std::string::npos, at) << r.out;
    std::string code = r.out.substr(at + tail.size());
    ASSERT_FALSE(code.empty());
    EXPECT_EQ('\n', code.back()) << "the message is the last thing printed";
    EXPECT_NE("0\n", code);
    EXPECT_EQ(std::string::npos, r.out.find("Type 1")) << "no report";
    EXPECT_EQ(std::string::npos, r.out.find("szFSDName"));
    EXPECT_FALSE(tb::fileExists(dir.file("callerlg.dat")));
    EXPECT_FALSE(tb::fileExists(dir.file("callerlog.dat")));
    EXPECT_EQ(marker, tb::readFile(dir.file("lastlog.005")));
}

}  // namespace
