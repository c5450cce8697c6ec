// The run marker checked and written in process, on a temporary working
// directory, with another process holding it where a test needs that.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/dos.h"
#include "record/run_state.h"
#include "screening/run_marker.h"
#include "support/file_holder.h"
#include "support/in_directory.h"
#include "support/test_util.h"

namespace {

using tb::inDirectory;

// The 8 bytes of a marker for (date, time).
std::string markerBytes(std::int32_t date, std::int32_t time) {
    unsigned char bytes[kRunMarkerSize];
    encodeRunMarker({date, time}, bytes);
    return std::string(reinterpret_cast<char*>(bytes), kRunMarkerSize);
}

RunState session(std::int16_t node, std::int32_t date, std::int32_t time) {
    RunState state;
    state.record.node = node;
    state.record.startDate = date;
    state.record.startTime = time;
    return state;
}

// A session of 5 January 1997 (date number 970105) that began at 14:03.
constexpr std::int32_t kDate = 970105;
constexpr std::int32_t kTime = 14 * 60 + 3;

TEST(ScreeningRunMarkerTest, GoldenBytes) {
    unsigned char bytes[kRunMarkerSize];
    encodeRunMarker({kDate, kTime}, bytes);
    // 970105 = 0x000ECD79, 843 = 0x0000034B
    const unsigned char expected[kRunMarkerSize] = {0x79, 0xCD, 0x0E, 0x00, 0x4B, 0x03, 0x00, 0x00};
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 8),
              std::string(reinterpret_cast<const char*>(expected), 8));
    encodeRunMarker({-1, -2}, bytes);
    EXPECT_EQ(markerBytes(-1, -2), std::string("\xFF\xFF\xFF\xFF\xFE\xFF\xFF\xFF", 8));
    MarkerPair back = decodeRunMarker(bytes);
    EXPECT_EQ(back.storedDate, -1);
    EXPECT_EQ(back.storedTime, -2);
}

TEST(ScreeningRunMarkerTest, NameFromNode) {
    const struct {
        std::int16_t node;
        const char* name;
    } cases[] = {{7, "lastlog.007"},       {0, "lastlog.000"},        {123, "lastlog.123"},
                 {1234, "lastlog.1234"},   {-5, "lastlog.-05"},       {-123, "lastlog.-123"},
                 {32767, "lastlog.32767"}, {-32768, "lastlog.-32768"}};
    for (const auto& c : cases) {
        char name[20];
        runMarkerName(c.node, name);
        EXPECT_STREQ(name, c.name) << c.node;
    }
}

// What a marker on disk does to a check and the write after it.
struct MarkerCase {
    const char* what;
    std::int32_t time;  // the session's startTime (its startDate is kDate)
    bool exists;
    std::string before;  // marker bytes, when it exists
    MarkerCheck check;
    std::string afterWrite;  // marker bytes after the write step
};

const std::string kSame = markerBytes(kDate, kTime);
const std::string kTail = "\x01\x02\x03\x04";

const MarkerCase kMarkerCases[] = {
    {"no marker: made by the write", kTime, false, "", MarkerCheck::GoOn, kSame},
    {"same session", kTime, true, kSame, MarkerCheck::AlreadyProcessed, kSame},
    {"same date, another start", kTime, true, markerBytes(kDate, kTime + 1), MarkerCheck::GoOn,
     kSame},
    {"another date, same start", kTime, true, markerBytes(kDate + 1, kTime), MarkerCheck::GoOn,
     kSame},
    {"empty marker", kTime, true, "", MarkerCheck::GoOn, kSame},
    // The date alone matches and the missing time would decode as 0: still
    // no match, since fewer than 8 bytes were read.
    {"4-byte marker, session at midnight", 0, true, markerBytes(kDate, 0).substr(0, 4),
     MarkerCheck::GoOn, markerBytes(kDate, 0)},
    {"7-byte marker", kTime, true, kSame.substr(0, 7), MarkerCheck::GoOn, kSame},
    {"12-byte marker of another session keeps its tail", kTime, true, markerBytes(1, 2) + kTail,
     MarkerCheck::GoOn, kSame + kTail},
    {"12-byte marker of this session", kTime, true, kSame + kTail, MarkerCheck::AlreadyProcessed,
     kSame + kTail},
};

TEST(ScreeningRunMarkerTest, CheckThenWrite) {
    for (const MarkerCase& c : kMarkerCases) {
        SCOPED_TRACE(c.what);
        RunState state = session(7, kDate, c.time);
        tb::ScopedTempDir dir;
        const std::string path = dir.file("lastlog.007");
        if (c.exists) tb::writeFile(path, c.before);

        RunMarker marker;
        StepAnswer<MarkerCheck> check;
        inDirectory(dir.path, [&] { check = checkRunMarker(state, marker); });
        EXPECT_EQ(check.outcome, c.check);
        EXPECT_STREQ(marker.name, "lastlog.007");
        // The check only reads: the marker is as it was, or still absent.
        EXPECT_EQ(tb::fileExists(path), c.exists);
        if (c.exists) {
            EXPECT_EQ(tb::readFile(path), c.before);
        }

        if (check.outcome == MarkerCheck::AlreadyProcessed) {
            EXPECT_EQ(check.text, "Log already exists, stopped\n");
            continue;  // the run ends: nothing is written
        }
        EXPECT_EQ(check.text, "");
        EXPECT_TRUE(marker.checked);
        StepAnswer<MarkerWrite> written;
        inDirectory(dir.path, [&] { written = writeRunMarker(state, marker); });
        EXPECT_EQ(written.outcome, MarkerWrite::Written);
        EXPECT_EQ(written.text, "");
        EXPECT_EQ(tb::readFile(path), c.afterWrite);
        // A second run over the same session stops at the new marker.
        RunMarker again;
        inDirectory(dir.path, [&] { check = checkRunMarker(state, again); });
        EXPECT_EQ(check.outcome, MarkerCheck::AlreadyProcessed);
        EXPECT_EQ(check.text, "Log already exists, stopped\n");
    }
}

TEST(ScreeningRunMarkerTest, NegativeNodeName) {
    tb::ScopedTempDir dir;
    RunState state = session(-5, kDate, kTime);
    RunMarker marker;
    StepAnswer<MarkerCheck> check;
    StepAnswer<MarkerWrite> written;
    inDirectory(dir.path, [&] {
        check = checkRunMarker(state, marker);
        written = writeRunMarker(state, marker);
    });
    EXPECT_EQ(check.outcome, MarkerCheck::GoOn);
    EXPECT_EQ(written.outcome, MarkerWrite::Written);
    EXPECT_EQ(check.text + written.text, "");
    EXPECT_EQ(tb::readFile(dir.file("lastlog.-05")), kSame);
}

// A marker held by another run is skipped silently, and this run leaves it
// alone also once it is free again.
TEST(ScreeningRunMarkerTest, HeldByAnotherProcess) {
    const std::string other = markerBytes(kDate - 1, kTime) + kTail;
    const std::string same = kSame;
    for (const std::string& before : {other, same}) {
        tb::ScopedTempDir dir;
        const std::string path = dir.file("lastlog.007");
        tb::writeFile(path, before);
        tb::FileHolder holder;
        ASSERT_TRUE(holder.start(path));

        RunState state = session(7, kDate, kTime);
        RunMarker marker;
        StepAnswer<MarkerCheck> check{MarkerCheck::AlreadyProcessed, {}};
        inDirectory(dir.path, [&] { check = checkRunMarker(state, marker); });
        EXPECT_EQ(check.outcome, MarkerCheck::GoOn);
        EXPECT_EQ(check.text, "");
        EXPECT_FALSE(marker.checked);
        holder.stop();

        // Skipped at the check: nothing to write, and nothing said.
        StepAnswer<MarkerWrite> written;
        inDirectory(dir.path, [&] { written = writeRunMarker(state, marker); });
        EXPECT_EQ(written.outcome, MarkerWrite::LeftAlone);
        EXPECT_EQ(written.text, "");
        EXPECT_EQ(tb::readFile(path), before);
    }
}

// Missing at the check, then held by another run when this one writes: the
// write gives up, says why, and makes nothing of its own.
TEST(ScreeningRunMarkerTest, HeldAtWriteTime) {
    tb::ScopedTempDir dir;
    const std::string path = dir.file("lastlog.007");
    RunState state = session(7, kDate, kTime);
    RunMarker marker;
    StepAnswer<MarkerCheck> check;
    inDirectory(dir.path, [&] { check = checkRunMarker(state, marker); });
    EXPECT_EQ(check.outcome, MarkerCheck::GoOn);
    EXPECT_EQ(check.text, "");
    EXPECT_TRUE(marker.checked);
    tb::FileHolder holder;
    ASSERT_TRUE(holder.start(path));  // the holder made it, empty
    StepAnswer<MarkerWrite> written;
    inDirectory(dir.path, [&] { written = writeRunMarker(state, marker); });
    holder.stop();
    EXPECT_EQ(written.outcome, MarkerWrite::Failed);
    EXPECT_EQ(written.text, "Can't write lastlog.007: held by another program\n");
    EXPECT_EQ(tb::readFile(path), "");
}

TEST(ScreeningRunMarkerTest, DirectoryUnderTheName) {
    tb::ScopedTempDir dir;
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("lastlog.007")));
    RunState state = session(7, kDate, kTime);
    RunMarker marker;
    StepAnswer<MarkerCheck> check;
    StepAnswer<MarkerWrite> written;
    inDirectory(dir.path, [&] {
        check = checkRunMarker(state, marker);
        written = writeRunMarker(state, marker);
    });
    EXPECT_EQ(check.outcome, MarkerCheck::GoOn);
    EXPECT_EQ(written.outcome, MarkerWrite::LeftAlone);
    EXPECT_EQ(check.text + written.text, "");
    EXPECT_FALSE(marker.checked);
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("lastlog.007")));
}

#ifndef _WIN32
// File modes and users are POSIX's own.

// Runs body in a child process without root's rights (as nobody when the
// tests run as root), so that file permissions hold; its exit code.
template <typename Body>
int withoutRoot(Body body) {
    pid_t pid = fork();
    if (pid == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A marker the run may not write is skipped silently and left alone.
TEST(ScreeningRunMarkerTest, NoAccess) {
    tb::ScopedTempDir dir;
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    const std::string path = dir.file("lastlog.007");
    tb::writeFile(path, markerBytes(1, 2));
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    int code = withoutRoot([&] {
        RunState state = session(7, kDate, kTime);
        RunMarker marker;
        if (chdir(dir.path.c_str()) != 0) return 4;
        StepAnswer<MarkerCheck> check = checkRunMarker(state, marker);
        StepAnswer<MarkerWrite> written = writeRunMarker(state, marker);
        if (written.outcome != MarkerWrite::LeftAlone) return 5;
        if (check.outcome != MarkerCheck::GoOn) return 1;
        if (marker.checked) return 2;
        if (!check.text.empty() || !written.text.empty()) return 3;
        return 0;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(tb::readFile(path), markerBytes(1, 2));
}
#endif

}  // namespace
