// The hidden names of files being made: how they are made from the file's
// name, which names a clean-up of that file takes for its leftovers, and the
// names of the viewer's output.  Names only; the runs that leave and remove
// real leftovers are in fault_kill_test.cpp and win32_nodes_test.cpp.
#include <gtest/gtest.h>

#include <string>

#include "platform/temp_name.h"

namespace {

TEST(PlatformTempName, MadeAfterTheFileAndTheProcess) {
    struct Case {
        const char* file;
        unsigned long process;
        unsigned long serial;
        const char* made;
    };
    const Case table[] = {
        {"callerlg.dat", 4000, 0, ".callerlg.dat.tb4000-0"},
        {"lastlog.001", 12, 3, ".lastlog.001.tb12-3"},
        {".out.txt.new", 4242, 17, "..out.txt.new.tb4242-17"},  // the viewer's free name
        {"a.tb1-2", 7, 0, ".a.tb1-2.tb7-0"},
    };
    for (const Case& c : table) {
        EXPECT_EQ(c.made, temporaryName(c.file, c.process, c.serial)) << c.file;
        EXPECT_TRUE(isTemporaryOf(c.made, c.file)) << c.made;
    }
}

TEST(PlatformTempName, LongNamesAreCutSoTheSuffixFits) {
    const std::string file(250, 'x');
    const std::string made = temporaryName(file, 99, 1);
    EXPECT_EQ("." + std::string(200, 'x') + ".tb99-1", made);
    EXPECT_TRUE(isTemporaryOf(made, file));
    EXPECT_EQ(temporaryBase(file), temporaryBase(std::string(200, 'x')));
}

TEST(PlatformTempName, OnlyThatFilesTemporariesOfExactlyThatFormAreRecognised) {
    struct Case {
        const char* name;
        bool ours;  // a temporary of callerlg.dat
    };
    const Case table[] = {
        {".callerlg.dat.tb4000000-0", true},
        {".callerlg.dat.tb1-2", true},
        {".callerlg.dat.tb12", false},     // no serial
        {".callerlg.dat.tb12-", false},    // an empty serial
        {".callerlg.dat.tb-1", false},     // no process
        {".callerlg.dat.tbx-1", false},    // not digits
        {".callerlg.dat.tb1-2x", false},   // something after the serial
        {".callerlg.dat.tb1-2-3", false},  // two dashes
        {"callerlg.dat.tb1-2", false},     // not hidden
        {".CALLERLG.DAT.tb1-2", false},    // another spelling is another file's
        {".lastlog.001.tb12-3", false},    // another file's
        {".callerlg.dat.new.tb1-2", false},
        {".tb1-2", false},
        {".callerlg.dat", false},
        {"callerlg.dat", false},
        {"", false},
    };
    for (const Case& c : table) EXPECT_EQ(c.ours, isTemporaryOf(c.name, "callerlg.dat")) << c.name;
    EXPECT_EQ(".callerlg.dat.tb", temporaryPrefix("callerlg.dat"));
}

TEST(PlatformTempName, ANameTellsWhichFileAndWhoseItWas) {
    struct Case {
        const char* name;
        const char* base;  // nullptr: no temporary at all
        const char* process;
        const char* serial;
    };
    const Case table[] = {
        {".callerlg.dat.tb4000-7", "callerlg.dat", "4000", "7"},
        {"..out.txt.new.tb4242-0", ".out.txt.new", "4242", "0"},
        {".a.tb1-2.tb7-0", "a.tb1-2", "7", "0"},  // the last ".tb" ends the base
        {"..tb1-2", nullptr, "", ""},             // no base
        {".tb1-2", nullptr, "", ""},
        {"x.tb1-2", nullptr, "", ""},
        {".x.tb1-", nullptr, "", ""},
        {".x.tb1", nullptr, "", ""},
        {".x.tb-1", nullptr, "", ""},
        {".x.tb1-2.txt", nullptr, "", ""},
    };
    for (const Case& c : table) {
        TemporaryParts parts;
        ASSERT_EQ(c.base != nullptr, parseTemporaryName(c.name, &parts)) << c.name;
        if (c.base == nullptr) continue;
        EXPECT_EQ(c.base, parts.base) << c.name;
        EXPECT_EQ(c.process, parts.process) << c.name;
        EXPECT_EQ(c.serial, parts.serial) << c.name;
    }
}

TEST(PlatformTempName, LeftoversAreThoseOlderThanAnHour) {
    const std::time_t now = 1'800'000'000;
    EXPECT_TRUE(oldEnoughForLeftover(now - kLeftoverAge, now));
    EXPECT_TRUE(oldEnoughForLeftover(now - kLeftoverAge - 1, now));
    EXPECT_FALSE(oldEnoughForLeftover(now - kLeftoverAge + 1, now));
    EXPECT_FALSE(oldEnoughForLeftover(now, now));
    EXPECT_FALSE(oldEnoughForLeftover(now + 60, now));  // a clock set back
}

TEST(PlatformTempName, TheViewersOutputIsMadeForAHiddenNameBesideIt) {
    struct Case {
        const char* path;
        const char* madeFor;
        const char* oldThird;  // a 1.0 viewer's third temporary
    };
    const Case table[] = {
        {"out.txt", ".out.txt.new", ".out.txt.tmp3"},
        {"/srv/www/out.txt", "/srv/www/.out.txt.new", "/srv/www/.out.txt.tmp3"},
        {"C:\\PCB\\GEN\\BLT1", "C:\\PCB\\GEN\\.BLT1.new", "C:\\PCB\\GEN\\.BLT1.tmp3"},
        {"C:BLT1", "C:.BLT1.new", "C:.BLT1.tmp3"},
        {"dir/", "dir/..new", "dir/..tmp3"},
    };
    for (const Case& c : table) {
        EXPECT_EQ(c.madeFor, outputMadeFor(c.path)) << c.path;
        EXPECT_EQ(c.oldThird, oldViewerTemporary(c.path, 3)) << c.path;
    }
    // The clean-up of the free name finds a killed viewer's temporaries.
    EXPECT_TRUE(isTemporaryOf("..out.txt.new.tb4242-0", outputMadeFor("out.txt")));
    EXPECT_FALSE(isTemporaryOf("..out.txt.new.tb4242-0", "out.txt"));
}

}  // namespace
