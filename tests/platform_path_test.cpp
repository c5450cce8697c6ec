// Board-form names reaching the host: the translation by text alone, the
// case-blind lookup on a real directory, and the two together under DosOpen.
// The translation and the lookup are POSIX's own (on Windows the board's
// form is the system's, and its file systems ignore case themselves:
// win32_nodes_test.cpp); what the name calls find is the same on both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/path_resolve.h"
#include "support/test_util.h"

namespace {

#ifndef _WIN32
DriveDirectories someDrives() {
    DriveDirectories drives;
    drives.directory['C' - 'A'] = "/srv/board";
    drives.directory['D' - 'A'] = "/mnt/mail/";  // a trailing '/' is not doubled
    drives.directory['E' - 'A'] = "relative/e";
    return drives;
}

TEST(PlatformPath, BoardFormTranslatesByText) {
    struct Case {
        const char* board;
        const char* host;
    };
    const Case table[] = {
        {"C:\\PCB\\CALLER3", "/srv/board/PCB/CALLER3"},
        {"c:\\PCB\\CALLER3", "/srv/board/PCB/CALLER3"},  // either case names the drive
        {"C:CALLER3", "/srv/board/CALLER3"},             // no current directory per drive
        {"C:/PCB/CALLER3", "/srv/board/PCB/CALLER3"},
        {"C:\\", "/srv/board/"},
        {"D:\\IN\\0000ABCD.ZIP", "/mnt/mail/IN/0000ABCD.ZIP"},
        {"d:\\IN\\0000ABCD.ZIP", "/mnt/mail/IN/0000ABCD.ZIP"},
        {"E:\\X", "relative/e/X"},
        {"F:\\PCB\\BOARD.DAT", "/PCB/BOARD.DAT"},    // unset: the root
        {"\\PCB\\CALLER", "/srv/board/PCB/CALLER"},  // no drive: drive C
        {"PCB\\CALLER", "PCB/CALLER"},               // relative stays relative
        {"..\\MAIL\\X.PKT", "../MAIL/X.PKT"},
        // Host form is left exactly as it stands.
        {"callerlog.dat", "callerlog.dat"},
        {"/var/pcb/CALLER3", "/var/pcb/CALLER3"},
        {"./x:y", "./x:y"},
        {"1:\\A", "1:/A"},  // not a drive letter
        {"", ""},
    };
    DriveDirectories drives = someDrives();
    for (const Case& c : table) EXPECT_EQ(c.host, boardPathToHost(c.board, drives)) << c.board;
}
#endif

TEST(PlatformPath, BoardFormIsToldByItsDriveOrBackslash) {
    EXPECT_TRUE(isBoardPath("C:X"));
    EXPECT_TRUE(isBoardPath("a\\b"));
    EXPECT_FALSE(isBoardPath("/tmp/a:b"));
    EXPECT_FALSE(isBoardPath("C"));
}

struct PlatformCaseTree : ::testing::Test {
    tb::ScopedTempDir dir;
    void SetUp() override {
        std::filesystem::create_directories(dir.file("pcb/Logs"));
        // Three files on POSIX; on Windows, which ignores case, one name
        // written three times.
        tb::writeFile(dir.file("pcb/Logs/caller3"), "3");
        tb::writeFile(dir.file("pcb/Logs/Caller3"), "3 again");
        tb::writeFile(dir.file("pcb/Logs/CALLER3"), "3 once more");
        tb::writeFile(dir.file("pcb/BOARD.DAT"), "cfg");
    }
};

#ifndef _WIN32
TEST_F(PlatformCaseTree, EachMissingPartIsMatchedWithoutRegardToCase) {
    std::string base = dir.path + "/";
    struct Case {
        std::string given;
        std::string found;
    };
    const Case table[] = {
        {base + "PCB/board.dat", base + "pcb/BOARD.DAT"},
        {base + "pcb/BOARD.DAT", base + "pcb/BOARD.DAT"},                // exact: untouched
        {base + "pcb/logs/Caller3", base + "pcb/Logs/Caller3"},          // exact part wins
        {base + "pcb/logs/cALLER3", base + "pcb/Logs/CALLER3"},          // else first sorted
        {base + "PCB/LOGS/LASTLOG.001", base + "pcb/Logs/LASTLOG.001"},  // new file keeps its name
        {base + "PCB/NEW/DEEPER/X", base + "pcb/NEW/DEEPER/X"},
        {base + "PCB/./LOGS/../BOARD.DAT", base + "pcb/./Logs/../BOARD.DAT"},
    };
    for (const Case& c : table) EXPECT_EQ(c.found, matchCaseBlind(c.given)) << c.given;
}
#endif

// Sets TALLYBACK_DRIVE_C for one test.
struct DriveC {
    explicit DriveC(const std::string& directory) { set(directory.c_str()); }
    ~DriveC() { set(nullptr); }
    static void set(const char* directory) {
#ifdef _WIN32
        _putenv_s("TALLYBACK_DRIVE_C", directory != nullptr ? directory : "");
#else
        if (directory != nullptr)
            ::setenv("TALLYBACK_DRIVE_C", directory, 1);
        else
            ::unsetenv("TALLYBACK_DRIVE_C");
#endif
    }
};

#ifndef _WIN32
// A host-form name is the host's business: no guessing.
TEST_F(PlatformCaseTree, HostFormNamesAreUsedAsTheyStand) {
    DriveC drive(dir.path);
    EXPECT_EQ(dir.file("pcb/BOARD.DAT"), hostPath("c:\\PCB\\board.dat"));
    EXPECT_EQ(dir.file("pcb/BOARD.DAT"), hostPath("\\Pcb\\BOARD.DAT"));
    EXPECT_EQ(dir.file("PCB/board.dat"), hostPath(dir.file("PCB/board.dat").c_str()));
    FILESTATUS3 info;
    EXPECT_NE(NO_ERROR, DosQueryPathInfo(dir.file("PCB/LOGS/CALLER3").c_str(), FIL_STANDARD, &info,
                                         sizeof info));
}
#endif

TEST_F(PlatformCaseTree, NameCallsFindBoardFormNames) {
    DriveC drive(dir.path);
    HFILE file = 0;
    ULONG action = 0;
    ASSERT_EQ(NO_ERROR, DosOpen("C:\\PCB\\board.dat", &file, &action, 0, FILE_NORMAL,
                                OPEN_ACTION_OPEN_IF_EXISTS,
                                OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, nullptr));
    char buffer[8];
    ULONG got = 0;
    ASSERT_EQ(NO_ERROR, DosRead(file, buffer, sizeof buffer, &got));
    EXPECT_EQ("cfg", std::string(buffer, got));
    EXPECT_EQ(NO_ERROR, DosClose(file));

    FILESTATUS3 info;
    ASSERT_EQ(NO_ERROR,
              DosQueryPathInfo("C:\\PCB\\LOGS\\CALLER3", FIL_STANDARD, &info, sizeof info));
    EXPECT_EQ(11u, info.cbFile);

    // A file made through a board-form name lands in the existing directory.
    ASSERT_EQ(NO_ERROR, DosOpen("C:\\PCB\\LOGS\\LASTLOG.003", &file, &action, 0, FILE_NORMAL,
                                OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                                OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE, nullptr));
    EXPECT_EQ(FILE_CREATED, action);
    EXPECT_EQ(NO_ERROR, DosPutInPlace(file));
    EXPECT_EQ(NO_ERROR, DosClose(file));
    EXPECT_TRUE(tb::fileExists(dir.file("pcb/Logs/LASTLOG.003")));
    EXPECT_EQ((std::vector<std::string>{"BOARD.DAT", "Logs"}), tb::namesIn(dir.file("pcb")));
    std::vector<std::string> logs = tb::namesIn(dir.file("pcb/Logs"));
    EXPECT_EQ(1, std::count(logs.begin(), logs.end(), "LASTLOG.003"));
    EXPECT_EQ(NO_ERROR, DosDelete("c:\\pcb\\logs\\lastlog.003"));
    EXPECT_FALSE(tb::fileExists(dir.file("pcb/Logs/LASTLOG.003")));
}

}  // namespace
