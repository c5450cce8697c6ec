// What a Windows node asks to tell whether its locks reach other machines
// (platform/lock_reach.h): the Unix path below a folder under Wine, which
// the Linux mount table is read for, and the second lock on one byte that
// a network drive's server is asked for.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/win32_system.h"
#include "support/test_util.h"
#include "support/unix_tool.h"

namespace {

std::wstring windowsPath(const std::string& path) {
    return std::filesystem::path(path).make_preferred().wstring();
}

// The folder's Unix path is the one the machine's own tools find it by:
// a file made there from Windows is seen there from Linux, the prefix's
// drive link (dosdevices/c:) and ".." taken out.
TEST(Win32Reach, UnixPathOfAFolderUnderWine) {
    tb::ScopedTempDir dir;
    tb::writeFile(dir.file("seen.txt"), "from Windows");
    std::string unixPath = sysUnixPathUnderWine(windowsPath(dir.path));
    ASSERT_FALSE(unixPath.empty()) << "these tests run under Wine";
    EXPECT_EQ(unixPath[0], '/');
    EXPECT_EQ(unixPath.find("/dosdevices/"), std::string::npos) << unixPath;
    EXPECT_EQ(unixPath.find("/../"), std::string::npos) << unixPath;
    if (!tb::haveUnixTool("/bin/cat")) GTEST_SKIP() << "no Unix tools from here";
    tb::RunOptions o;
    o.program = "/bin/cat";
    o.args = {unixPath + "/seen.txt"};
    tb::RunResult r = tb::runUnixTool(o);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "from Windows");

    std::string mountinfo;
    ASSERT_TRUE(sysReadUnixFile("/proc/self/mountinfo", &mountinfo));
    EXPECT_NE(mountinfo.find(" / / "), std::string::npos) << mountinfo;  // the root mount
}

// A local disk keeps two openers' locks apart: the second lock on the byte
// is refused, so no warning; and the probe file is gone with its handles.
TEST(Win32Reach, SecondLockRefusedOnALocalDisk) {
    tb::ScopedTempDir dir;
    EXPECT_EQ(sysSecondLockGranted(windowsPath(dir.path)), 0);
    EXPECT_EQ(tb::namesIn(dir.path), std::vector<std::string>{});
    EXPECT_EQ(sysSecondLockGranted(windowsPath(dir.file("missing"))), -1);  // cannot tell
}

TEST(Win32Reach, NetworkDrives) {
    EXPECT_TRUE(sysOnNetworkDrive(L"\\\\SERVER\\SHARE\\PCB"));
    EXPECT_FALSE(sysOnNetworkDrive(L"C:\\PCB"));
    EXPECT_FALSE(sysOnNetworkDrive(L"PCB"));
}

}  // namespace
