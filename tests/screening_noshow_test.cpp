// The no-show search over real list files in a temporary working directory.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "record/run_state.h"
#include "screening/noshow.h"
#include "support/in_directory.h"
#include "support/test_util.h"

namespace {

using tb::inDirectory;

struct NoShowCase {
    const char* what;
    std::map<std::string, std::string> lists;  // file name -> bytes
    std::string user;
    int index;  // the expected list number
    std::string out;
};

const std::string kLine60 = std::string(49, 'x') + "LAST ELEVEN";

const std::vector<NoShowCase> kCases = {
    {"no list exists", {}, "JOHN DOE", NoShowNone, ""},
    {"lists that name others",
     {{"noshow.0", "ALICE\nBOB\n"}, {"noshow.1", "CAROL\r\nDAVE\r\n"}},
     "JOHN DOE",
     NoShowNone,
     "noshow.0 opened\nnoshow.1 opened\n"},
    {"first of two lists that name the user decides; later ones stay shut",
     {{"noshow.1", "ALICE\n"},
      {"noshow.3", "BOB\nJOHN DOE\nCAROL\n"},
      {"noshow.4", "JOHN DOE\n"},
      {"noshow.5", "JOHN DOE\n"},
      {"noshow.9", "X\n"}},
     "JOHN DOE",
     3,
     "noshow.1 opened\nnoshow.3 opened\nFound user in noshow file:noshow.3\n"},
    {"list 0 names the user",
     {{"noshow.0", "JOHN DOE\n"}, {"noshow.1", "JOHN DOE\n"}},
     "JOHN DOE",
     0,
     "noshow.0 opened\nFound user in noshow file:noshow.0\n"},
    {"letter case counts",
     {{"noshow.2", "john doe\nJohn Doe\n"}},
     "JOHN DOE",
     NoShowNone,
     "noshow.2 opened\n"},
    {"blanks count",
     {{"noshow.2", "JOHN DOE \n JOHN DOE\nJOHN  DOE\nJOHNDOE\n"}},
     "JOHN DOE",
     NoShowNone,
     "noshow.2 opened\n"},
    {"last line without a line end",
     {{"noshow.7", "ALICE\nJOHN DOE"}},
     "JOHN DOE",
     7,
     "noshow.7 opened\nFound user in noshow file:noshow.7\n"},
    {"CR LF line ends",
     {{"noshow.6", "ALICE\r\nJOHN DOE\r\nBOB\r\n"}},
     "JOHN DOE",
     6,
     "noshow.6 opened\nFound user in noshow file:noshow.6\n"},
    {"a CR without LF stays part of the line",
     {{"noshow.6", "JOHN DOE\r"}},
     "JOHN DOE",
     NoShowNone,
     "noshow.6 opened\n"},
    {"empty list", {{"noshow.0", ""}}, "JOHN DOE", NoShowNone, "noshow.0 opened\n"},
    {"empty line names the empty user",
     {{"noshow.8", "ALICE\n\nBOB\n"}},
     "",
     8,
     "noshow.8 opened\nFound user in noshow file:noshow.8\n"},
    {"empty lines name no one else",
     {{"noshow.8", "\n\r\n\n"}},
     "JOHN DOE",
     NoShowNone,
     "noshow.8 opened\n"},
    {"the end of a list is not an empty line",
     {{"noshow.8", "ALICE\nBOB"}},
     "",
     NoShowNone,
     "noshow.8 opened\n"},
    {"60 characters: the last 11 are a piece of their own",
     {{"noshow.2", kLine60 + "\n"}},
     "LAST ELEVEN",
     2,
     "noshow.2 opened\nFound user in noshow file:noshow.2\n"},
    {"60 characters: a prefix is no piece",
     {{"noshow.2", kLine60 + "\n"}},
     std::string(25, 'x'),
     NoShowNone,
     "noshow.2 opened\n"},
    {"a name cut at the 49th character",
     {{"noshow.2", std::string(45, 'x') + "JOHN DOE\n"}},
     " DOE",
     2,
     "noshow.2 opened\nFound user in noshow file:noshow.2\n"},
    // 48 characters and CR LF are 49 with the one line end: no empty piece
    // after them.
    {"CR LF counts as one character before the limit",
     {{"noshow.2", std::string(48, 'x') + "\r\nBOB\r\n"}},
     "",
     NoShowNone,
     "noshow.2 opened\n"},
    {"a 25-character name",
     {{"noshow.4", "ABCDEFGHIJKLMNOPQRSTUVWXY\n"}},
     "ABCDEFGHIJKLMNOPQRSTUVWXY",
     4,
     "noshow.4 opened\nFound user in noshow file:noshow.4\n"},
    // DOS and OS/2 editors end a file with Ctrl-Z; nothing after it is read.
    {"Ctrl-Z ends the last line",
     {{"noshow.5", "ALICE\r\nJOHN SMITH\x1A"}},
     "JOHN SMITH",
     5,
     "noshow.5 opened\nFound user in noshow file:noshow.5\n"},
    {"Ctrl-Z after the last line end",
     {{"noshow.5", "ALICE\r\nJOHN SMITH\r\n\x1A"}},
     "JOHN SMITH",
     5,
     "noshow.5 opened\nFound user in noshow file:noshow.5\n"},
    {"nothing after Ctrl-Z",
     {{"noshow.5", "ALICE\r\n\x1AJOHN SMITH\r\n"}},
     "JOHN SMITH",
     NoShowNone,
     "noshow.5 opened\n"},
    {"only noshow.0 to noshow.9",
     {{"noshow.10", "JOHN DOE\n"}, {"noshow.00", "JOHN DOE\n"}},
     "JOHN DOE",
     NoShowNone,
     ""},
};

TEST(ScreeningNoShowTest, Table) {
    for (const NoShowCase& c : kCases) {
        SCOPED_TRACE(c.what);
        tb::ScopedTempDir dir;
        for (const auto& [name, bytes] : c.lists) tb::writeFile(dir.file(name), bytes);
        RunState state;
        std::strncpy(state.record.user, c.user.c_str(), kTextFieldSize - 1);
        // The search only reads the state (it takes it const): the driver
        // acts on the list's number.
        StepAnswer<std::uint8_t> found;
        inDirectory(dir.path, [&] { found = findNoShowList(state); });
        EXPECT_EQ(found.text, c.out);
        EXPECT_EQ(static_cast<int>(found.outcome), c.index);
    }
}

// A directory under a list's name cannot be read as a list: no message, and
// the search goes on with the next number.
TEST(ScreeningNoShowTest, DirectoryIsNoList) {
    tb::ScopedTempDir dir;
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("noshow.0")));
    tb::writeFile(dir.file("noshow.0/JOHN DOE"), "JOHN DOE\n");
    tb::writeFile(dir.file("noshow.1"), "JOHN DOE\n");
    RunState state;
    std::strcpy(state.record.user, "JOHN DOE");
    StepAnswer<std::uint8_t> found;
    inDirectory(dir.path, [&] { found = findNoShowList(state); });
    EXPECT_EQ(found.text, "noshow.1 opened\nFound user in noshow file:noshow.1\n");
    EXPECT_EQ(found.outcome, 1);
}

#ifndef _WIN32
// File modes and users are POSIX's own.

// A list the run may not read counts as missing.  The search runs in a
// child without root's rights (as nobody when the tests run as root).
TEST(ScreeningNoShowTest, UnreadableListIsSkipped) {
    tb::ScopedTempDir dir;
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    tb::writeFile(dir.file("noshow.2"), "JOHN DOE\n");
    ASSERT_EQ(chmod(dir.file("noshow.2").c_str(), 0), 0);
    tb::writeFile(dir.file("noshow.3"), "JOHN DOE\n");
    ASSERT_EQ(chmod(dir.file("noshow.3").c_str(), 0444), 0);
    pid_t pid = fork();
    if (pid == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
        RunState state;
        std::strcpy(state.record.user, "JOHN DOE");
        StepAnswer<std::uint8_t> found;
        inDirectory(dir.path, [&] { found = findNoShowList(state); });
        if (found.text != "noshow.3 opened\nFound user in noshow file:noshow.3\n") _exit(1);
        _exit(found.outcome == 3 ? 0 : 2);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

// A user field without its zero byte is cut at its last byte, as a stored
// record is read; the comparison never runs on into the next field.
TEST(ScreeningNoShowTest, FullUserFieldStaysInside) {
    tb::ScopedTempDir dir;
    tb::writeFile(dir.file("noshow.5"), std::string(26, 'Z') + "\n");
    tb::writeFile(dir.file("noshow.6"), std::string(25, 'Z') + "\n");
    RunState state;
    std::memset(state.record.user, 'Z', kTextFieldSize);
    std::memset(state.record.location, 'Z', kTextFieldSize);
    StepAnswer<std::uint8_t> found;
    inDirectory(dir.path, [&] { found = findNoShowList(state); });
    EXPECT_EQ(found.text, "noshow.5 opened\nnoshow.6 opened\nFound user in noshow file:noshow.6\n");
    EXPECT_EQ(found.outcome, 6);
}

// A list of 100,000 names, read whole at its open: the last name before the
// Ctrl-Z is found as the first is, and one after the Ctrl-Z names nobody.
TEST(ScreeningNoShowTest, LongListIsReadToItsEnd) {
    std::string names;
    for (int n = 0; n < 100000; ++n) names += "CALLER NUMBER " + std::to_string(n) + "\r\n";
    tb::ScopedTempDir dir;
    tb::writeFile(dir.file("noshow.7"), names + "LAST ONE\r\n\x1a" + "AFTER THE END\r\n");
    for (const auto& [user, index] :
         std::vector<std::pair<std::string, int>>{{"CALLER NUMBER 0", 7},
                                                  {"CALLER NUMBER 99999", 7},
                                                  {"LAST ONE", 7},
                                                  {"AFTER THE END", NoShowNone}}) {
        SCOPED_TRACE(user);
        RunState state;
        std::strcpy(state.record.user, user.c_str());
        StepAnswer<std::uint8_t> found;
        inDirectory(dir.path, [&] { found = findNoShowList(state); });
        EXPECT_EQ(static_cast<int>(found.outcome), index);
    }
}

}  // namespace
