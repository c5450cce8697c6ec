// The handle calls on real files: positioning, reads at the end, writes that
// cannot complete, what DosOpen refuses, sizes by name, and the pause.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dos.h"
#ifndef _WIN32
#include "platform_child.h"
#endif
#include "support/file_holder.h"
#include "support/test_util.h"

namespace {

// The flags choose between making and opening; the modes choose what other openers may do
// meanwhile. With callerLogMode the tests below can append to the file while a handle on it is
// open.
constexpr ULONG createOrOpen = OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS;
constexpr ULONG exclusive = OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE;
constexpr ULONG callerLogMode = OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE;

// Calls DosOpen directly, so a file made here has no name until DosPutInPlace. A test that needs
// the name at once goes through tb::openInPlace instead.
APIRET openWith(const std::string& path, ULONG flags, ULONG mode, HFILE* file, ULONG* action) {
    return DosOpen(path.c_str(), file, action, 0, FILE_NORMAL, flags, mode, nullptr);
}

// A move of 0 from the current place reports the position without changing it. The odd starting
// value shows up if the call succeeds but fills nothing in. EXPECT is used because ASSERT cannot
// stand in a function that returns a value.
ULONG position(HFILE file) {
    ULONG at = 0xDEADBEEF;
    EXPECT_EQ(NO_ERROR, DosSetFilePtr(file, 0, FILE_CURRENT, &at));
    return at;
}

// One step of a walk on a single handle: a FILE_CURRENT row starts where the last successful row
// left the position, so the order of the rows matters. Where ok is false, expected is not looked
// at.
struct Seek {
    LONG distance;
    ULONG method;
    bool ok;
    ULONG expected;  // new position when ok
};

TEST(PlatformFile, PositioningBeforeTheStartFailsAndLeavesThePosition) {
    tb::ScopedTempDir dir;
    std::string path = dir.file("CALLER3");
    tb::writeFile(path, std::string(640, 'x'));  // ten records
    HFILE file = 0;
    ULONG action = 0;
    ASSERT_EQ(NO_ERROR, openWith(path, OPEN_ACTION_OPEN_IF_EXISTS, callerLogMode, &file, &action));

    // Traced: end 640, back 64 to 576, back 576 to 0. The next three would land at -1, -64 and -1
    // and must leave 0. Then 640 - 640 = 0, on to 64, and 64 - 65 = -1 is refused with 64 kept.
    // 700 is past the end of the 640 bytes and still allowed; 640 - 1 = 639 ends the walk.
    const Seek table[] = {
        {0, FILE_END, true, 640},     {-64, FILE_CURRENT, true, 576}, {-576, FILE_CURRENT, true, 0},
        {-1, FILE_CURRENT, false, 0}, {-64, FILE_BEGIN, false, 0},    {-641, FILE_END, false, 0},
        {-640, FILE_END, true, 0},    {64, FILE_CURRENT, true, 64},   {-65, FILE_CURRENT, false, 0},
        {700, FILE_BEGIN, true, 700}, {-1, FILE_END, true, 639},
    };
    for (const Seek& s : table) {
        // Asked before each move, so that a refused one can be compared with where the handle
        // really stood and not with a number in the table.
        ULONG before = position(file);
        ULONG at = 0xDEADBEEF;
        APIRET rc = DosSetFilePtr(file, s.distance, s.method, &at);
        if (s.ok) {
            EXPECT_EQ(NO_ERROR, rc) << s.distance << " from " << s.method;
            EXPECT_EQ(s.expected, at) << s.distance << " from " << s.method;
            EXPECT_EQ(s.expected, position(file));
        } else {
            EXPECT_NE(NO_ERROR, rc) << s.distance << " from " << s.method;
            EXPECT_EQ(before, position(file)) << s.distance << " from " << s.method;
        }
    }
    // 7 is none of the three methods used in the table, and a distance of 0 leaves the method as
    // the one thing to refuse.
    EXPECT_NE(NO_ERROR, DosSetFilePtr(file, 0, 7, nullptr));
    EXPECT_EQ(NO_ERROR, DosClose(file));
}

// seekToOpenedEnd: the end as the open found it, without asking again,
// until the handle writes or resizes the file (on POSIX; Windows asks).
TEST(PlatformFile, TheOpenedEndIsTheSizeTheOpenFoundUntilTheHandleChangesIt) {
    tb::ScopedTempDir dir;
    std::string log = dir.file("CALLER4");
    tb::writeFile(log, std::string(640, 'x'));
    HFILE file = 0;
    ULONG action = 0;
    ASSERT_EQ(NO_ERROR, openWith(log, OPEN_ACTION_OPEN_IF_EXISTS, callerLogMode, &file, &action));
    {
        // The inner block closes the stream, which flushes it: the file holds 640 + 64 = 704 bytes
        // before the handle is asked for its end.
        std::ofstream more(log, std::ios::binary | std::ios::app);
        more << std::string(64, 'y');  // the node writes on after the open
    }
    ULONG at = 0;
    ASSERT_EQ(NO_ERROR, seekToOpenedEnd(file, &at));
#ifdef _WIN32
    EXPECT_EQ(704u, at);
#else
    EXPECT_EQ(640u, at) << "the size at the open";
#endif
    EXPECT_EQ(at, position(file));
    // FILE_END, unlike seekToOpenedEnd, goes by the file as it is now, so both hosts answer 704
    // here.
    ASSERT_EQ(NO_ERROR, DosSetFilePtr(file, 0, FILE_END, &at));
    EXPECT_EQ(704u, at);
    EXPECT_EQ(NO_ERROR, DosClose(file));

    // A locked file: its size after the lock, then what the handle made of it.
    std::string stats = dir.file("callerlg.dat");
    tb::writeFile(stats, std::string(364, 's'));
    ASSERT_EQ(NO_ERROR, openWith(stats, OPEN_ACTION_OPEN_IF_EXISTS, exclusive, &file, &action));
    ASSERT_EQ(NO_ERROR, seekToOpenedEnd(file, &at));
    EXPECT_EQ(364u, at);
    ULONG written = 0;
    // The handle stands at the end, 364, so these ten bytes are appended and the file grows to
    // 374.
    ASSERT_EQ(NO_ERROR, DosWrite(file, "0123456789", 10, &written));
    // Back to 0 first: otherwise the position left by the write would already be 374, and the next
    // check would pass without any seek.
    ASSERT_EQ(NO_ERROR, DosSetFilePtr(file, 0, FILE_BEGIN, nullptr));
    ASSERT_EQ(NO_ERROR, seekToOpenedEnd(file, &at));
    EXPECT_EQ(374u, at) << "asked again after the write";
    // Cuts the file below the handle's position of 374; the end found next must be the new size,
    // 100.
    ASSERT_EQ(NO_ERROR, DosSetFileSize(file, 100));
    ASSERT_EQ(NO_ERROR, seekToOpenedEnd(file, &at));
    EXPECT_EQ(100u, at);
    EXPECT_EQ(NO_ERROR, DosClose(file));
    EXPECT_EQ(100, tb::fileSize(stats));
}

TEST(PlatformFile, ReadsAtTheEndSucceedWithFewerBytesOrNone) {
    tb::ScopedTempDir dir;
    std::string path = dir.file("CALLER1");
    // 64 + 4 = 68 bytes, read 64 at a time: a full read, a short one of 4, then 0. The end of the
    // file shows in the count, not in the return code.
    tb::writeFile(path, std::string(64, 'a') + "tail");
    HFILE file = 0;
    ULONG action = 0;
    ASSERT_EQ(NO_ERROR, openWith(path, OPEN_ACTION_OPEN_IF_EXISTS, callerLogMode, &file, &action));
    char buffer[64];
    ULONG got = 99;
    ASSERT_EQ(NO_ERROR, DosRead(file, buffer, 64, &got));
    EXPECT_EQ(64u, got);
    ASSERT_EQ(NO_ERROR, DosRead(file, buffer, 64, &got));
    EXPECT_EQ(4u, got);
    EXPECT_EQ(0, std::memcmp(buffer, "tail", 4));
    ASSERT_EQ(NO_ERROR, DosRead(file, buffer, 64, &got));
    EXPECT_EQ(0u, got);
    // 1000 lies well past the 68 bytes; a read from there counts as one at the end, with success
    // and 0 bytes.
    ASSERT_EQ(NO_ERROR, DosSetFilePtr(file, 1000, FILE_BEGIN, nullptr));
    ASSERT_EQ(NO_ERROR, DosRead(file, buffer, 64, &got));
    EXPECT_EQ(0u, got);
    // Read-only handle: writing is refused and the file stays as it was.
    ULONG written = 99;
    EXPECT_NE(NO_ERROR, DosWrite(file, "x", 1, &written));
    EXPECT_EQ(0u, written);
    EXPECT_EQ(NO_ERROR, DosClose(file));
    EXPECT_EQ(68, tb::fileSize(path));
}

TEST(PlatformFile, PositionsPastFourGigabytesAreKept) {
    tb::ScopedTempDir dir;
    std::string path = dir.file("CALLER2");
    // 4 GiB + 640, so the low 32 bits of the size are 640, a plausible small size that a 32-bit
    // slip would produce without any error.
    const std::uintmax_t size = (std::uintmax_t{1} << 32) + 640;  // sparse: takes no room
    tb::writeFile(path, "");
    std::error_code error;
    std::filesystem::resize_file(path, size, error);
    if (error) GTEST_SKIP() << "no files past 4 GB here";
    {
        // Opened for both reading and writing, since an output stream opened with out alone would
        // truncate the file just enlarged.
        std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(static_cast<std::streamoff>(size - 64));
        ASSERT_TRUE(out.write("last", 4)) << "cannot write past 4 GB";
    }

    HFILE file = 0;
    ULONG action = 0;
    ASSERT_EQ(NO_ERROR, openWith(path, OPEN_ACTION_OPEN_IF_EXISTS, callerLogMode, &file, &action));
    ULONG at = 0;
    ASSERT_EQ(NO_ERROR, seekToOpenedEnd(file, &at));
    EXPECT_EQ(640u, at) << "the low 32 bits of the size the open found";
    ASSERT_EQ(NO_ERROR, DosSetFilePtr(file, 0, FILE_END, &at));
    EXPECT_EQ(640u, at) << "the low 32 bits of the size";
    // The true position becomes 4 GiB + 576, where "last" was written; the ULONG reports 576. A
    // read at offset 576 itself would find zeros from the resize, so the comparison below tells
    // the two apart.
    ASSERT_EQ(NO_ERROR, DosSetFilePtr(file, -64, FILE_CURRENT, &at));
    EXPECT_EQ(576u, at);
    char buffer[4];
    ULONG got = 0;
    ASSERT_EQ(NO_ERROR, DosRead(file, buffer, 4, &got));
    EXPECT_EQ(0, std::memcmp(buffer, "last", 4)) << "read from the real position, not its low bits";
    EXPECT_EQ(NO_ERROR, DosClose(file));

    FILESTATUS3 info;
    ASSERT_EQ(NO_ERROR, DosQueryPathInfo(path.c_str(), FIL_STANDARD, &info, sizeof info));
    EXPECT_EQ(640u, info.cbFile);
}

#ifndef _WIN32
// The size limit of a process is POSIX's (RLIMIT_FSIZE).
TEST(PlatformFile, WriteThatTheFileSizeLimitWouldCutIsRefusedWhole) {
    tb::ScopedTempDir dir;
    std::string path = dir.file("callerlg.dat");
    // A write here first: the limit, asked for once, must be asked for again
    // by a child that sets its own.
    {
        // This file is never put in place, so closing it drops it; what counts is that this
        // process has written once before the fork.
        HFILE earlier = 0;
        ULONG action = 0;
        ULONG written = 0;
        ASSERT_EQ(NO_ERROR,
                  openWith(dir.file("earlier"), createOrOpen, exclusive, &earlier, &action));
        ASSERT_EQ(NO_ERROR, DosWrite(earlier, "x", 1, &written));
        ASSERT_EQ(NO_ERROR, DosClose(earlier));
    }
    int pipeFds[2];
    // An exit code carries just 8 bits, so the return code and the byte count travel through a
    // pipe, and the exit code reports how the setup went.
    ASSERT_EQ(0, ::pipe(pipeFds));
    int code = tb::runInChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        // Set in the child because lowering the hard limit cannot be undone by an ordinary
        // process. SIGXFSZ is ignored above since its default action would kill the child before
        // it could report. 100 of the 300 bytes written below would fit, which is what tempts a
        // partial write.
        struct rlimit limit = {100, 100};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
        HFILE file = 0;
        ULONG action = 0;
        // Put in place at once, so that the parent can later find the file by name and see its
        // size of 0.
        if (tb::openInPlace(path, createOrOpen, exclusive, &file, &action) != NO_ERROR) return 3;
        char block[300];
        std::memset(block, 'r', sizeof block);
        ULONG written = 0;
        APIRET results[2];
        results[0] = DosWrite(file, block, sizeof block, &written);
        results[1] = written;
        (void)!::write(pipeFds[1], results, sizeof results);
        DosClose(file);
        return 0;
    });
    // Must come before the read: this process still holds the pipe's write end, so reading after a
    // child that sent nothing would wait for ever.
    ASSERT_EQ(0, code);
    APIRET results[2] = {};
    ASSERT_EQ(static_cast<ssize_t>(sizeof results), ::read(pipeFds[0], results, sizeof results));
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    EXPECT_TRUE(results[0] == ERROR_HANDLE_DISK_FULL || results[0] == ERROR_DISK_FULL)
        << results[0];
    // Refused whole: nothing of a write the limit would cut short reaches the file.
    EXPECT_EQ(0u, results[1]);
    EXPECT_EQ(0, tb::fileSize(path));
}

#endif

// TB_NAMED_TEMPORARIES is put in the environment with its own call per host.
void setNamedTemporaries(bool on) {
#ifdef _WIN32
    // On Windows an empty value removes the variable.
    _putenv_s("TB_NAMED_TEMPORARIES", on ? "1" : "");
#else
    if (on)
        ::setenv("TB_NAMED_TEMPORARIES", "1", 1);
    else
        ::unsetenv("TB_NAMED_TEMPORARIES");
#endif
}

// A made file has no name until it is put in place, whether the host makes
// it without one or under a hidden temporary name (TB_NAMED_TEMPORARIES, as
// where the file system has no files without names).
TEST(PlatformFile, MadeFileAppearsOnlyWhenPutInPlaceAndOnlyOnce) {
    // The same steps and results are required of both ways of making a file; the variable is
    // switched before the first open of each round.
    for (bool named : {false, true}) {
        SCOPED_TRACE(named ? "named temporaries" : "nameless files");
        tb::ScopedTempDir dir;
        setNamedTemporaries(named);
        std::string path = dir.file("lastlog.001");
#ifndef _WIN32
        // A fixed umask makes the 0644 checked below independent of the tester's own. The open's
        // result is kept in rc and asserted after the umask is restored, so a failure cannot leave
        // it changed for later tests.
        mode_t old = ::umask(022);
#endif
        HFILE first = 0;
        HFILE second = 0;
        ULONG action = 0;
        APIRET rc = openWith(path, createOrOpen, exclusive, &first, &action);
#ifndef _WIN32
        ::umask(old);
#endif
        ASSERT_EQ(NO_ERROR, rc);
        EXPECT_EQ(FILE_CREATED, action);
        ULONG written = 0;
        ASSERT_EQ(NO_ERROR, DosWrite(first, "12345678", 8, &written));
        ASSERT_EQ(NO_ERROR, DosResetBuffer(first));
        EXPECT_FALSE(tb::fileExists(path)) << "seen before it was put in place";

        // A second opener meanwhile finds no file and makes its own; the one
        // put in place first keeps the name, the other is told and dropped.
        ASSERT_EQ(NO_ERROR, openWith(path, createOrOpen, exclusive, &second, &action));
        EXPECT_EQ(FILE_CREATED, action);
        ASSERT_EQ(NO_ERROR, DosWrite(second, "other", 5, &written));
        ASSERT_EQ(NO_ERROR, DosPutInPlace(first));
        EXPECT_EQ(ERROR_FILE_EXISTS, DosPutInPlace(second));
        // A handle can be put in place once; a repeat is an invalid call, distinct from losing the
        // name to another file.
        EXPECT_EQ(ERROR_INVALID_FUNCTION, DosPutInPlace(first));
        ASSERT_EQ(NO_ERROR, DosClose(second));
        ASSERT_EQ(NO_ERROR, DosClose(first));
        EXPECT_EQ("12345678", tb::readFile(path));
#ifndef _WIN32
        struct stat st;
        ASSERT_EQ(0, ::stat(path.c_str(), &st));
        EXPECT_EQ(0644u, st.st_mode & 0777);
#endif

        // Opened again it existed, and nothing truncates it.
        ASSERT_EQ(NO_ERROR, openWith(path, createOrOpen, exclusive, &first, &action));
        EXPECT_EQ(FILE_EXISTED, action);
        // A file that was found rather than made has its name already, so there is nothing to put
        // in place.
        EXPECT_EQ(ERROR_INVALID_FUNCTION, DosPutInPlace(first));
        ASSERT_EQ(NO_ERROR, DosClose(first));
        EXPECT_EQ("12345678", tb::readFile(path));

        // Closed before it is put in place, a made file leaves nothing.
        ASSERT_EQ(NO_ERROR,
                  openWith(dir.file("callerlg.dat"), createOrOpen, exclusive, &first, &action));
        ASSERT_EQ(NO_ERROR, DosWrite(first, "partial", 7, &written));
        ASSERT_EQ(NO_ERROR, DosClose(first));
        // Neither the loser of the name nor the file closed early may leave anything behind, a
        // temporary name included.
        EXPECT_EQ(std::vector<std::string>{"lastlog.001"}, tb::namesIn(dir.path));
        setNamedTemporaries(false);

        char buffer[8];
        ULONG got = 0;
        // DosClose takes the handle by value, so first still holds the old number, which must no
        // longer be accepted.
        EXPECT_NE(NO_ERROR, DosClose(first)) << "a closed handle is no handle";
        EXPECT_NE(NO_ERROR, DosRead(0, buffer, 1, &got)) << "standard input is not ours to read";
    }
}

TEST(PlatformFile, OpenRefusesWhatIsNotAnOrdinaryExistingFile) {
    tb::ScopedTempDir dir;
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("CALLER4")));
#ifndef _WIN32
    // Opening a FIFO to read normally waits for a writer, and none ever comes here: the refusal
    // must arrive without hanging the test.
    ASSERT_EQ(0, ::mkfifo(dir.file("fifo").c_str(), 0644));
#endif
    struct Case {
        std::string name;
        ULONG flags;
        ULONG mode;
    };
    const Case cases[] = {
        {dir.file("CALLER4"), OPEN_ACTION_OPEN_IF_EXISTS, callerLogMode},
        {dir.file("CALLER4"), createOrOpen, exclusive},
#ifndef _WIN32
        {dir.file("fifo"), OPEN_ACTION_OPEN_IF_EXISTS, callerLogMode},
        {dir.file("fifo"), createOrOpen, exclusive},
#endif
        {dir.file("missing"), OPEN_ACTION_OPEN_IF_EXISTS, callerLogMode},
        {dir.file("no/such/dir/file"), createOrOpen, exclusive},
        {"", OPEN_ACTION_OPEN_IF_EXISTS, callerLogMode},
    };
    for (const Case& c : cases) {
        // A value no open gave out: a refused open must leave the caller's variable as it was.
        HFILE file = 777;
        ULONG action = 0;
        EXPECT_NE(NO_ERROR, openWith(c.name, c.flags, c.mode, &file, &action)) << c.name;
        EXPECT_EQ(777u, file) << c.name;
    }
    HFILE file = 0;
    ULONG action = 0;
    EXPECT_EQ(ERROR_ACCESS_DENIED, openWith(dir.file("CALLER4"), OPEN_ACTION_OPEN_IF_EXISTS,
                                            callerLogMode, &file, &action));
    // An open without the create flag must not make the missing file as a side effect.
    EXPECT_FALSE(tb::fileExists(dir.file("missing")));
}

TEST(PlatformFile, SizeByNameAndDelete) {
    tb::ScopedTempDir dir;
    tb::writeFile(dir.file("0000ABCD.ZIP"), std::string(1234, 'z'));
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("INBOUND")));
    FILESTATUS3 info;
    ASSERT_EQ(NO_ERROR,
              DosQueryPathInfo(dir.file("0000ABCD.ZIP").c_str(), FIL_STANDARD, &info, sizeof info));
    EXPECT_EQ(1234u, info.cbFile);
    // In turn: no such file, a directory, an empty name, a file used as a directory, and a name
    // far too long. Each must fail rather than report a size.
    for (const std::string& bad : {dir.file("missing.zip"), dir.file("INBOUND"), std::string(),
                                   dir.file("0000ABCD.ZIP/x"), std::string(5000, 'n')})
        EXPECT_NE(NO_ERROR, DosQueryPathInfo(bad.c_str(), FIL_STANDARD, &info, sizeof info)) << bad;

    EXPECT_EQ(NO_ERROR, DosDelete(dir.file("0000ABCD.ZIP").c_str()));
    EXPECT_FALSE(tb::fileExists(dir.file("0000ABCD.ZIP")));
    EXPECT_NE(NO_ERROR, DosDelete(dir.file("0000ABCD.ZIP").c_str()));
    // DosDelete is for files: a directory is refused even when empty.
    EXPECT_NE(NO_ERROR, DosDelete(dir.file("INBOUND").c_str()));
}

#ifndef _WIN32
// Signals are POSIX's.
void onAlarm(int) {}

TEST(PlatformFile, SleepLastsItsTimeThroughSignals) {
    struct sigaction action {};
    action.sa_handler = onAlarm;  // no SA_RESTART: nanosleep is cut short
    struct sigaction old {};
    ASSERT_EQ(0, ::sigaction(SIGALRM, &action, &old));
    struct itimerval timer {};
    // First signal after 5 ms, then one every 5 ms: about a dozen interruptions in a 60 ms sleep.
    // A sleep that did not go on with the time left would return after some 5 ms.
    timer.it_value.tv_usec = 5000;
    timer.it_interval.tv_usec = 5000;
    ASSERT_EQ(0, ::setitimer(ITIMER_REAL, &timer, nullptr));
    auto start = std::chrono::steady_clock::now();
    APIRET rc = DosSleep(60);
    auto elapsed = std::chrono::steady_clock::now() - start;
    // An all-zero timer disarms it. That comes before the old handler is put back, because a late
    // SIGALRM under the default action would end the whole test program.
    struct itimerval off {};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ::sigaction(SIGALRM, &old, nullptr);
    EXPECT_EQ(NO_ERROR, rc);
    EXPECT_GE(elapsed, std::chrono::milliseconds(60));
}
#endif

}  // namespace
