// Sharing between openers through the platform layer, with real processes:
// the exclusive open of the run marker and statistics file, the deny-write
// reader, the deny-none caller-log reader, and the race to create a file.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <future>
#include <thread>
#else
#include <signal.h>
#include <unistd.h>
#endif

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos.h"
#ifdef _WIN32
#include "support/win32_process.h"
#else
#include "platform_child.h"
#endif
#include "support/file_holder.h"
#include "support/test_util.h"

namespace {

constexpr ULONG createOrOpen = OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS;  // 0x0011
constexpr ULONG exclusive = OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE;           // 0x0012
constexpr ULONG denyWriteReader = OPEN_ACCESS_READONLY | OPEN_SHARE_DENYWRITE;          // 0x0020
constexpr ULONG denyNoneReader = OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE;            // 0x0040

// A file the open makes is put in place at once, so that others meet it.
APIRET openWith(const std::string& path, ULONG flags, ULONG mode, HFILE* file, ULONG* action) {
    return tb::openInPlace(path, flags, mode, file, action);
}

// What an opener in another process gets: its return code, closing at once
// when it got the file.
#ifdef _WIN32
// There the other process is the built tallyback-hold, which opens as a
// node, the viewer or a caller-log reader does and says what it got.
APIRET probe(const std::string& path, ULONG flags, ULONG mode) {
    const char* as = mode == exclusive && flags == createOrOpen                       ? "node"
                     : mode == denyWriteReader && flags == OPEN_ACTION_OPEN_IF_EXISTS ? "viewer"
                     : mode == denyNoneReader && flags == OPEN_ACTION_OPEN_IF_EXISTS  ? "log"
                                                                                      : nullptr;
    if (as == nullptr) {
        ADD_FAILURE() << "no holder opens with flags " << flags << " and mode " << mode;
        return 255;
    }
    tb::WinChild child;
    if (!tb::spawn({TALLYBACK_BIN_HOLD, path, as}, {}, "", &child)) return 255;
    tb::readUntil(child, "\n");
    const std::string said = child.text;
    tb::finish(child);
    if (said.rfind("held", 0) == 0) return NO_ERROR;
    if (said.rfind("refused ", 0) == 0) return static_cast<APIRET>(std::stoul(said.substr(8)));
    return 255;
}
#else
APIRET probe(const std::string& path, ULONG flags, ULONG mode) {
    int code = tb::runInChild([&] {
        HFILE file = 0;
        ULONG action = 0;
        APIRET rc = openWith(path, flags, mode, &file, &action);
        if (rc == NO_ERROR) DosClose(file);
        return static_cast<int>(rc > 250 ? 250 : rc);
    });
    return static_cast<APIRET>(code);
}
#endif

struct Probe {
    const char* what;
    ULONG flags;
    ULONG mode;
};

const Probe lockingOpeners[] = {
    {"exclusive opener", createOrOpen, exclusive},
    {"deny-write reader", OPEN_ACTION_OPEN_IF_EXISTS, denyWriteReader},
};

TEST(PlatformLock, ExclusiveHolderRefusesLockingOpenersUntilClosed) {
    tb::ScopedTempDir dir;
    std::string path = dir.file("callerlog.dat");
    HFILE held = 0;
    ULONG action = 0;
    ASSERT_EQ(NO_ERROR, openWith(path, createOrOpen, exclusive, &held, &action));

    for (const Probe& p : lockingOpeners)
        EXPECT_EQ(ERROR_SHARING_VIOLATION, probe(path, p.flags, p.mode)) << p.what;
        // The bulletin-board system keeps writing its caller log meanwhile: a
        // POSIX lock keeps out only openers that lock too.  Windows's share mode
        // keeps out every opener, as OS/2's does (doc/platform.md).
#ifdef _WIN32
    EXPECT_EQ(ERROR_SHARING_VIOLATION, probe(path, OPEN_ACTION_OPEN_IF_EXISTS, denyNoneReader));
#else
    EXPECT_EQ(NO_ERROR, probe(path, OPEN_ACTION_OPEN_IF_EXISTS, denyNoneReader));
#endif

    ASSERT_EQ(NO_ERROR, DosClose(held));
    for (const Probe& p : lockingOpeners)
        EXPECT_EQ(NO_ERROR, probe(path, p.flags, p.mode)) << p.what;
}

TEST(PlatformLock, DenyWriteReadersShareButHoldOffTheExclusiveOpener) {
    tb::ScopedTempDir dir;
    std::string path = dir.file("callerlg.dat");
    tb::writeFile(path, "stats");
    HFILE reader = 0;
    ULONG action = 0;
    ASSERT_EQ(NO_ERROR,
              openWith(path, OPEN_ACTION_OPEN_IF_EXISTS, denyWriteReader, &reader, &action));
    EXPECT_EQ(FILE_EXISTED, action);

    EXPECT_EQ(NO_ERROR, probe(path, OPEN_ACTION_OPEN_IF_EXISTS, denyWriteReader));
    EXPECT_EQ(ERROR_SHARING_VIOLATION, probe(path, createOrOpen, exclusive));

    ASSERT_EQ(NO_ERROR, DosClose(reader));
    EXPECT_EQ(NO_ERROR, probe(path, createOrOpen, exclusive));
}

TEST(PlatformLock, SecondOpenInTheSameProcessIsRefused) {
    tb::ScopedTempDir dir;
    std::string path = dir.file("lastlog.003");
    HFILE first = 0;
    ULONG action = 0;
    ASSERT_EQ(NO_ERROR, openWith(path, createOrOpen, exclusive, &first, &action));

    HFILE second = 12345;
    EXPECT_EQ(ERROR_SHARING_VIOLATION, openWith(path, createOrOpen, exclusive, &second, &action));
    EXPECT_EQ(12345u, second) << "a refused open leaves the handle alone";
    EXPECT_EQ(ERROR_SHARING_VIOLATION,
              openWith(path, OPEN_ACTION_OPEN_IF_EXISTS, denyWriteReader, &second, &action));

#ifndef _WIN32
    // A lock tied to the process rather than to the open would be dropped
    // here, when another descriptor of the same file is closed (POSIX's
    // record locks; Windows refuses this opener outright).
    HFILE other = 0;
    ASSERT_EQ(NO_ERROR,
              openWith(path, OPEN_ACTION_OPEN_IF_EXISTS, denyNoneReader, &other, &action));
    ASSERT_EQ(NO_ERROR, DosClose(other));
#else
    EXPECT_EQ(ERROR_SHARING_VIOLATION,
              openWith(path, OPEN_ACTION_OPEN_IF_EXISTS, denyNoneReader, &second, &action));
#endif
    EXPECT_EQ(ERROR_SHARING_VIOLATION, probe(path, createOrOpen, exclusive));

    ASSERT_EQ(NO_ERROR, DosClose(first));
    ASSERT_EQ(NO_ERROR, openWith(path, createOrOpen, exclusive, &second, &action));
    EXPECT_EQ(FILE_EXISTED, action);
    EXPECT_EQ(NO_ERROR, DosClose(second));
}

#ifdef _WIN32
// The holder ends with nothing closed, as a kill or a crash of that node
// would end it.
TEST(PlatformLock, LockDiesWithItsProcess) {
    tb::ScopedTempDir dir;
    std::string path = dir.file("callerlog.dat");
    tb::WinChild holder;
    ASSERT_TRUE(tb::spawn({TALLYBACK_BIN_HOLD, path, "node"}, {}, "", &holder));
    ASSERT_TRUE(tb::readUntil(holder, "held\n"));
    EXPECT_EQ(ERROR_SHARING_VIOLATION, probe(path, createOrOpen, exclusive));
    tb::endAtOnce(holder);
    EXPECT_EQ(NO_ERROR, probe(path, createOrOpen, exclusive));
}
#else
TEST(PlatformLock, LockDiesWithItsProcess) {
    tb::ScopedTempDir dir;
    std::string path = dir.file("callerlog.dat");
    int ready[2];
    int release[2];
    ASSERT_EQ(0, ::pipe(ready));
    ASSERT_EQ(0, ::pipe(release));
    pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        ::close(release[1]);  // else the read below never sees the end
        HFILE file = 0;
        ULONG action = 0;
        char byte = openWith(path, createOrOpen, exclusive, &file, &action) == NO_ERROR ? 'y' : 'n';
        (void)!::write(ready[1], &byte, 1);
        (void)!::read(release[0], &byte, 1);
        ::_exit(0);  // no DosClose: the lock must go with the process
    }
    char byte = 0;
    ASSERT_EQ(1, ::read(ready[0], &byte, 1));
    ASSERT_EQ('y', byte);
    EXPECT_EQ(ERROR_SHARING_VIOLATION, probe(path, createOrOpen, exclusive));
    ::close(release[1]);
    int status = 0;
    ::waitpid(holder, &status, 0);
    EXPECT_EQ(NO_ERROR, probe(path, createOrOpen, exclusive));
    ::close(ready[0]);
    ::close(ready[1]);
    ::close(release[0]);
}
#endif

// Exit codes of a racing opener.
constexpr int madeIt = 10;
constexpr int foundItComplete = 11;
constexpr int foundItIncomplete = 12;
constexpr int neverGotIn = 13;
constexpr int readerSawNothing = 14;

const char content[] = "written by the creator before closing";

// The moment every racer starts at: false when the start never came.
using StartGate = std::function<bool()>;

int raceAsCreatorOrOpener(const std::string& path, const StartGate& started) {
    if (!started()) return neverGotIn;
    for (int attempt = 0; attempt < 20000; ++attempt) {
        HFILE file = 0;
        ULONG action = 0;
        APIRET rc =
            DosOpen(path.c_str(), &file, &action, 0, FILE_NORMAL, createOrOpen, exclusive, nullptr);
        if (rc == ERROR_SHARING_VIOLATION) {
            DosSleep(1);
            continue;
        }
        if (rc != NO_ERROR) return 100 + static_cast<int>(rc % 100);
        int result = madeIt;
        if (action == FILE_CREATED) {
            DosSleep(5);  // give the others time to look for it
            ULONG written = 0;
            DosWrite(file, content, sizeof content, &written);
            DosResetBuffer(file);
            rc = DosPutInPlace(file);
            if (rc == ERROR_FILE_EXISTS) {
                DosClose(file);  // another made it first: open theirs
                continue;
            }
            if (rc != NO_ERROR) return 100 + static_cast<int>(rc % 100);
        } else {
            char buffer[sizeof content + 8] = {};
            ULONG got = 0;
            DosRead(file, buffer, sizeof buffer, &got);
            bool complete = got == sizeof content && std::memcmp(buffer, content, got) == 0;
            result = complete ? foundItComplete : foundItIncomplete;
        }
        DosClose(file);
        return result;
    }
    return neverGotIn;
}

// A statistics viewer: reads only, never creates, must never see a file that
// is not yet written.
int raceAsReader(const std::string& path, const StartGate& started) {
    if (!started()) return neverGotIn;
    for (int attempt = 0; attempt < 20000; ++attempt) {
        HFILE file = 0;
        ULONG action = 0;
        APIRET rc = openWith(path, OPEN_ACTION_OPEN_IF_EXISTS, denyWriteReader, &file, &action);
        if (rc != NO_ERROR) {
            DosSleep(1);
            continue;
        }
        char buffer[sizeof content + 8] = {};
        ULONG got = 0;
        DosRead(file, buffer, sizeof buffer, &got);
        DosClose(file);
        bool complete = got == sizeof content && std::memcmp(buffer, content, got) == 0;
        return complete ? foundItComplete : foundItIncomplete;
    }
    return readerSawNothing;
}

// On POSIX each racer is a process of its own; on Windows, whose share
// modes and locks belong to the handle, a thread of this one is as much
// another opener (the programs' own race: Win32Nodes).
TEST(PlatformLock, RaceToCreateHasOneCreatorAndNoOneSeesItUnwritten) {
    tb::ScopedTempDir dir;
    std::string path = dir.file("callerlog.dat");
    constexpr int openers = 16;
    constexpr int readers = 4;
    auto race = [&](int i, const StartGate& started) {
        return i < openers ? raceAsCreatorOrOpener(path, started) : raceAsReader(path, started);
    };
    std::vector<int> codes;
#ifdef _WIN32
    std::promise<void> go;
    std::shared_future<void> start = go.get_future().share();
    StartGate started = [start] {
        start.wait();
        return true;
    };
    codes.resize(openers + readers, -1);
    std::vector<std::thread> racers;
    for (int i = 0; i < openers + readers; ++i)
        racers.emplace_back([&, i] { codes[i] = race(i, started); });
    go.set_value();  // all start at once
    for (std::thread& racer : racers) racer.join();
#else
    int start[2];
    ASSERT_EQ(0, ::pipe(start));
    StartGate started = [&] {
        char byte;
        return ::read(start[0], &byte, 1) == 0;
    };
    std::vector<pid_t> children;
    for (int i = 0; i < openers + readers; ++i) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(start[1]);
            ::_exit(race(i, started));
        }
        children.push_back(pid);
    }
    ::close(start[0]);
    ::close(start[1]);  // all start at once
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(child, ::waitpid(child, &status, 0));
        ASSERT_TRUE(WIFEXITED(status));
        codes.push_back(WEXITSTATUS(status));
    }
#endif

    int created = 0;
    int foundComplete = 0;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        if (codes[i] == madeIt)
            ++created;
        else if (codes[i] == foundItComplete)
            ++foundComplete;
        else
            ADD_FAILURE() << "opener " << i << " ended with " << codes[i];
    }
    EXPECT_EQ(1, created);
    EXPECT_EQ(openers + readers - 1, foundComplete);
    EXPECT_EQ(std::string(content, sizeof content), tb::readFile(path));
    // The temporary names used while creating are gone.
    EXPECT_EQ(std::vector<std::string>{"callerlog.dat"}, tb::namesIn(dir.path));
}

}  // namespace
