// The lock that nodes on different hosts meet, and the wait for a held file.
//
// A Windows node under Wine takes, beside its share mode, a byte-range lock
// on the node byte (offset 0x40000000); its Wine server holds it as a POSIX
// record lock on the file.  On Linux a child process takes that record lock
// as the server would, and the Linux layer must see the file held; and the
// Linux layer's own locks must keep such a lock out.  On Windows a node on
// another host (another Wine prefix, Linux, an SMB client) shows this one
// that lock alone, which tallyback-hold takes on its own (node-lock,
// viewer-lock), and this host's openers must be kept out by it.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <chrono>
#include <filesystem>
#include <thread>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <string>

#include "platform/dos.h"
#ifndef _WIN32
#include "platform_child.h"
#endif
#include "support/file_holder.h"
#include "support/test_util.h"

namespace {

constexpr ULONG createOrOpen = OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS;
constexpr ULONG exclusive = OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE;
constexpr ULONG denyWriteReader = OPEN_ACCESS_READONLY | OPEN_SHARE_DENYWRITE;

#ifndef _WIN32
constexpr off_t kNodeByte = 0x40000000;

// A record lock of type on the node byte through a new descriptor of path,
// in this process: true when granted.
bool lockNodeByte(const std::string& path, short type) {
    int fd = ::open(path.c_str(), type == F_WRLCK ? O_RDWR : O_RDONLY);
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = kNodeByte;
    lock.l_len = 1;
    return fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0;  // kept open: closing would drop it
}

// A record lock of another process on the node byte, as a Wine server takes
// it for a Windows node (exclusive) or viewer (shared), held until release.
struct RecordLockHolder {
    pid_t pid = -1;
    int release = -1;

    bool start(const std::string& path, short type) {
        int ready[2];
        int go[2];
        if (::pipe(ready) != 0 || ::pipe(go) != 0) return false;
        pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            ::close(go[1]);
            char byte = lockNodeByte(path, type) ? 'y' : 'n';
            (void)!::write(ready[1], &byte, 1);
            (void)!::read(go[0], &byte, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(go[0]);
        release = go[1];
        char byte = 0;
        bool held = ::read(ready[0], &byte, 1) == 1 && byte == 'y';
        ::close(ready[0]);
        return held;
    }
    void stop() {
        if (pid <= 0) return;
        if (release >= 0) ::close(release);
        release = -1;
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ~RecordLockHolder() { stop(); }
};

// What a record lock on the node byte gets in another process.
bool recordLockInChild(const std::string& path, short type) {
    return tb::runInChild([&] { return lockNodeByte(path, type) ? 0 : 1; }) == 0;
}

// A node (exclusive) or a viewer (shared) of the other host holding the
// file, as this host meets it: here a Wine server's record lock.
struct OtherHostsHold {
    RecordLockHolder lock;
    bool start(const std::string& path, bool node = true) {
        return lock.start(path, node ? F_WRLCK : F_RDLCK);
    }
    void stop() { lock.stop(); }
};

// Whether the other host's node (or viewer) gets its lock meanwhile.
bool otherHostGetsIn(const std::string& path, bool node) {
    return recordLockInChild(path, node ? F_WRLCK : F_RDLCK);
}

// What an opener of this host gets, in a process of its own; closing at
// once when it got the file.
APIRET openOnThisHost(const std::string& path, ULONG flags, ULONG mode) {
    return static_cast<APIRET>(tb::runInChild([&] {
        HFILE file = 0;
        ULONG action = 0;
        APIRET rc = tb::openInPlace(path, flags, mode, &file, &action);
        if (rc == NO_ERROR) DosClose(file);
        return static_cast<int>(rc > 250 ? 250 : rc);
    }));
}
#else
// There it is what tallyback-hold takes as node-lock or viewer-lock.
struct OtherHostsHold {
    tb::FileHolder holder;
    bool start(const std::string& path, bool node = true) {
        return holder.startAs(path, node ? "node-lock" : "viewer-lock");
    }
    void stop() { holder.stop(); }
};

bool otherHostGetsIn(const std::string& path, bool node) {
    OtherHostsHold other;
    bool held = other.start(path, node);
    other.stop();
    return held;
}

// Share modes and locks belong to the handle, so this process will do.
APIRET openOnThisHost(const std::string& path, ULONG flags, ULONG mode) {
    HFILE file = 0;
    ULONG action = 0;
    APIRET rc = tb::openInPlace(path, flags, mode, &file, &action);
    if (rc == NO_ERROR) DosClose(file);
    return rc;
}
#endif

TEST(PlatformHosts, AnotherHostsNodeKeepsThisHostsOpenersOut) {
    struct Case {
        bool otherNode;  // the other host's node, else its viewer
        APIRET node;     // what this host's node's open gets meanwhile
        APIRET viewer;   // and this host's viewer's
    } cases[] = {
        {true, ERROR_SHARING_VIOLATION, ERROR_SHARING_VIOLATION},
        {false, ERROR_SHARING_VIOLATION, NO_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.otherNode ? "the other host's node" : "the other host's viewer");
        tb::ScopedTempDir dir;
        std::string path = dir.file("callerlg.dat");
        tb::writeFile(path, "stats");
        OtherHostsHold other;
        ASSERT_TRUE(other.start(path, c.otherNode));
        EXPECT_EQ(c.node, openOnThisHost(path, createOrOpen, exclusive));
        EXPECT_EQ(c.viewer, openOnThisHost(path, OPEN_ACTION_OPEN_IF_EXISTS, denyWriteReader));
        other.stop();
        EXPECT_EQ(NO_ERROR, openOnThisHost(path, createOrOpen, exclusive));
    }
}

// The other host's node or viewer meets this host's lock alone: on Windows
// its open there is one that no share mode of this host sees.
TEST(PlatformHosts, ThisHostsLockKeepsAnotherHostsNodeOut) {
    struct Case {
        ULONG mode;
        bool otherNode;    // whether the other host's node gets its lock meanwhile
        bool otherViewer;  // and its viewer
    } cases[] = {
        {exclusive, false, false},
        {denyWriteReader, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode == exclusive ? "this host's node" : "this host's viewer");
        tb::ScopedTempDir dir;
        std::string path = dir.file("callerlg.dat");
        tb::writeFile(path, "stats");
        HFILE held = 0;
        ULONG action = 0;
        ASSERT_EQ(NO_ERROR, tb::openInPlace(path, createOrOpen, c.mode, &held, &action));
        EXPECT_EQ(c.otherNode, otherHostGetsIn(path, true));
        EXPECT_EQ(c.otherViewer, otherHostGetsIn(path, false));
        ASSERT_EQ(NO_ERROR, DosClose(held));
        EXPECT_TRUE(otherHostGetsIn(path, true));
    }
}

// The wait sees every kind of holder, and tells a free file, a held one and
// one it cannot look at apart.
TEST(PlatformHosts, WaitTellsFreeHeldAndMissingApart) {
    tb::ScopedTempDir dir;
    std::string path = dir.file("callerlg.dat");
    tb::writeFile(path, "stats");
    EXPECT_EQ(NO_ERROR, DosWaitUntilFree(path.c_str(), 10000));  // free: no pause at all

    tb::FileHolder thisHostsNode;
    ASSERT_TRUE(thisHostsNode.start(path));
    EXPECT_EQ(ERROR_SHARING_VIOLATION, DosWaitUntilFree(path.c_str(), 30));
    thisHostsNode.stop();

    OtherHostsHold otherHostsNode;
    ASSERT_TRUE(otherHostsNode.start(path));
    EXPECT_EQ(ERROR_SHARING_VIOLATION, DosWaitUntilFree(path.c_str(), 30));
    otherHostsNode.stop();
    EXPECT_EQ(NO_ERROR, DosWaitUntilFree(path.c_str(), 30));

    EXPECT_EQ(ERROR_FILE_NOT_FOUND, DosWaitUntilFree(dir.file("none").c_str(), 30));
    // Nothing a node locks: a FIFO on POSIX, a directory on Windows.
#ifdef _WIN32
    std::string notAFile = dir.file("folder");
    ASSERT_TRUE(std::filesystem::create_directory(notAFile));
#else
    std::string notAFile = dir.file("fifo");
    ASSERT_EQ(0, ::mkfifo(notAFile.c_str(), 0600));
#endif
    EXPECT_EQ(ERROR_ACCESS_DENIED, DosWaitUntilFree(notAFile.c_str(), 30));
    EXPECT_EQ(ERROR_INVALID_NAME, DosWaitUntilFree("", 30));
}

// A wait of ten seconds ends when the holder lets go, not when the time is
// up: the holder lets go a moment into the wait, and the wait must say that
// it saw the file free (ERROR_SHARING_VIOLATION would mean it ran out).
TEST(PlatformHosts, WaitEndsWhenTheHolderLetsGo) {
    for (bool otherHost : {false, true}) {
        SCOPED_TRACE(otherHost ? "the other host's node" : "this host's node");
        tb::ScopedTempDir dir;
        std::string path = dir.file("callerlg.dat");
        tb::writeFile(path, "stats");
        tb::FileHolder thisHostsNode;
        OtherHostsHold otherHostsNode;
        ASSERT_TRUE(otherHost ? otherHostsNode.start(path) : thisHostsNode.start(path));
#ifdef _WIN32
        tb::FileHolder& holder = otherHost ? otherHostsNode.holder : thisHostsNode;
        EXPECT_EQ(ERROR_SHARING_VIOLATION, DosWaitUntilFree(path.c_str(), 20));  // still held
        // The holder's input closed 100 ms into the wait.
        std::thread letGo([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            tb::closeInput(*holder.child);
        });
        EXPECT_EQ(NO_ERROR, DosWaitUntilFree(path.c_str(), 10000));
        letGo.join();
#else
        int& release = otherHost ? otherHostsNode.lock.release : thisHostsNode.release;
        // The last copy of the holder's release pipe, closed 100 ms into the wait.
        pid_t letGo = ::fork();
        ASSERT_GE(letGo, 0);
        if (letGo == 0) {
            ::usleep(100 * 1000);
            ::_exit(0);
        }
        ::close(release);
        release = -1;
        EXPECT_EQ(ERROR_SHARING_VIOLATION, DosWaitUntilFree(path.c_str(), 20));  // still held
        EXPECT_EQ(NO_ERROR, DosWaitUntilFree(path.c_str(), 10000));
        ::waitpid(letGo, nullptr, 0);
#endif
    }
}

}  // namespace

#ifndef _WIN32
// The wait looks by taking the lock itself over the whole file and letting
// it go at once (a lock query may answer "free" for a lock that refuses the
// open, as over NFSv4): a viewer's shared lock keeps it waiting, and a look
// that found the file free leaves nothing behind to keep the next opener out.
TEST(PlatformHosts, TheWaitsLookIsTheLockLetGoAtOnce) {
    tb::ScopedTempDir dir;
    std::string path = dir.file("callerlg.dat");
    tb::writeFile(path, "stats");
    HFILE viewer = 0;
    ULONG action = 0;
    ASSERT_EQ(NO_ERROR, DosOpen(path.c_str(), &viewer, &action, 0, FILE_NORMAL,
                                OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                                denyWriteReader, nullptr));
    EXPECT_EQ(ERROR_SHARING_VIOLATION, DosWaitUntilFree(path.c_str(), 30));
    DosClose(viewer);
    for (int look = 0; look < 3; ++look) {
        SCOPED_TRACE(look);
        EXPECT_EQ(NO_ERROR, DosWaitUntilFree(path.c_str(), 30));
        HFILE node = 0;
        ASSERT_EQ(NO_ERROR, DosOpen(path.c_str(), &node, &action, 0, FILE_NORMAL, createOrOpen,
                                    exclusive, nullptr));
        EXPECT_EQ(static_cast<ULONG>(FILE_EXISTED), action);
        DosClose(node);
    }
    EXPECT_EQ("stats", tb::readFile(path));
}
#endif
