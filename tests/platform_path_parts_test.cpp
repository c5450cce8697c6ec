// A host path's last part and directory, which the making of new files, the
// clean-up of their temporaries and the following of links put names beside.
#include <gtest/gtest.h>

#include <string>

#include "platform/path_parts.h"
#ifndef _WIN32
#include "platform/open_posix.h"
#endif

namespace {

struct Case {
    const char* path;
    const char* lastPart;
    const char* directoryPart;
};

void check(const Case& c) {
    EXPECT_EQ(c.lastPart, lastPart(c.path)) << c.path;
    EXPECT_EQ(c.directoryPart, directoryPart(c.path)) << c.path;
}

TEST(PlatformPathParts, SlashesSplitOnEveryHost) {
    const Case table[] = {
        {"callerlg.dat", "callerlg.dat", ""},
        {"/callerlg.dat", "callerlg.dat", "/"},
        {"/srv/board/callerlg.dat", "callerlg.dat", "/srv/board/"},
        {"board/lastlog.001", "lastlog.001", "board/"},
        {"board//x", "x", "board//"},
        {"board/", "", "board/"},
        {"", "", ""},
    };
    for (const Case& c : table) check(c);
}

#ifdef _WIN32
TEST(PlatformPathParts, BackslashesAndDrivesSplitOnWindows) {
    const Case table[] = {
        {"C:\\PCB\\CALLER3", "CALLER3", "C:\\PCB\\"},
        {"C:CALLER3", "CALLER3", "C:"},
        {"PCB\\GEN/BLT1", "BLT1", "PCB\\GEN/"},
    };
    for (const Case& c : table) check(c);
}
#else
TEST(PlatformPathParts, BackslashesAndColonsAreLettersOnPosix) {
    const Case table[] = {
        {"PCB\\CALLER3", "PCB\\CALLER3", ""},
        {"/tmp/a:b", "a:b", "/tmp/"},
        {"/tmp/C:x\\y", "C:x\\y", "/tmp/"},
    };
    for (const Case& c : table) check(c);
}

// The directory that a new file's directory sync and O_TMPFILE open.
TEST(PlatformPathParts, TheDirectoryToOpenOnPosix) {
    struct DirectoryCase {
        const char* path;
        const char* directory;
    };
    const DirectoryCase table[] = {
        {"callerlg.dat", "."},  {"/callerlg.dat", "/"}, {"/srv/board/callerlg.dat", "/srv/board"},
        {"board//x", "board/"}, {"PCB\\CALLER3", "."},
    };
    for (const DirectoryCase& c : table)
        EXPECT_EQ(c.directory, posixopen::directoryOf(c.path)) << c.path;
}
#endif

}  // namespace
