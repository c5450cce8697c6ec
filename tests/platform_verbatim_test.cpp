// Windows names made whole and put under \\?\, so that the system looks
// up exactly the name the board wrote (a mail packet's name ending in a
// blank or a dot included).  Pure text: runs on every host.
#include <gtest/gtest.h>

#include <string>

#include "platform/verbatim_path.h"

namespace {

TEST(PlatformVerbatim, NamesKeepTheirTrailingBlanksAndDots) {
    const std::wstring cwd = L"C:\\PCB\\WORK";
    struct Case {
        const wchar_t* name;
        const wchar_t* path;
    } cases[] = {
        // The mail software's names, which Win32 would cut.
        {L"MAIL\\IN\\0000ABCD.PKT ", L"\\\\?\\C:\\PCB\\WORK\\MAIL\\IN\\0000ABCD.PKT "},
        {L"C:\\MAIL\\IN\\FILE.ZIP.", L"\\\\?\\C:\\MAIL\\IN\\FILE.ZIP."},
        {L"D:\\MAIL\\IN\\FILE . ", L"\\\\?\\D:\\MAIL\\IN\\FILE . "},
        // Whole, relative and rooted names; '/' and empty parts.
        {L"C:\\MAIL\\IN\\FILE.ZIP", L"\\\\?\\C:\\MAIL\\IN\\FILE.ZIP"},
        {L"FILE.ZIP", L"\\\\?\\C:\\PCB\\WORK\\FILE.ZIP"},
        {L"\\MAIL\\FILE", L"\\\\?\\C:\\MAIL\\FILE"},
        {L"c:/mail//in/file.zip", L"\\\\?\\c:\\mail\\in\\file.zip"},
        // "." and ".." are resolved here, never above the root.
        {L"..\\IN\\.\\FILE", L"\\\\?\\C:\\PCB\\IN\\FILE"},
        {L"C:\\..\\..\\FILE", L"\\\\?\\C:\\FILE"},
        {L"C:\\", L"\\\\?\\C:\\"},
        // A drive's current directory is known for the current drive only.
        {L"c:FILE", L"\\\\?\\C:\\PCB\\WORK\\FILE"},
        {L"D:FILE", L"\\\\?\\D:\\FILE"},
        // Shares.
        {L"\\\\server\\bbs\\MAIL\\FILE.PKT ", L"\\\\?\\UNC\\server\\bbs\\MAIL\\FILE.PKT "},
        {L"\\\\server\\bbs\\..\\..\\FILE", L"\\\\?\\UNC\\server\\bbs\\FILE"},
        // Already verbatim, or a device: as it stands.
        {L"\\\\?\\C:\\X. ", L"\\\\?\\C:\\X. "},
        {L"\\\\.\\COM1", L"\\\\.\\COM1"},
    };
    for (const Case& c : cases) {
        std::wstring got = verbatimPath(c.name, cwd);
        EXPECT_TRUE(got == c.path) << std::string(got.begin(), got.end());
    }
    // Relative names on a share's current directory.
    EXPECT_TRUE(verbatimPath(L"IN\\F ", L"\\\\server\\bbs\\work") ==
                L"\\\\?\\UNC\\server\\bbs\\work\\IN\\F ");
    EXPECT_TRUE(verbatimPath(L"\\IN\\F", L"\\\\server\\bbs\\work") ==
                L"\\\\?\\UNC\\server\\bbs\\IN\\F");
}

}  // namespace
