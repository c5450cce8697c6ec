// The lock that nodes on different hosts meet, and the wait for a held file.
//
// A Windows node under Wine takes, beside its share mode, a byte-range lock
// on the node byte (offset 0x40000000); its Wine server holds it as a POSIX
// record lock on the file.  Here a child process takes that record lock as
// the server would, and the Linux layer must see the file held; and the
// Linux layer's own locks must keep such a lock out.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/dos.h"
#include "platform_child.h"
#include "support/file_holder.h"
#include "support/test_util.h"

namespace {

constexpr ULONG createOrOpen = OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS;
constexpr ULONG exclusive = OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE;
constexpr ULONG denyWriteReader = OPEN_ACCESS_READONLY | OPEN_SHARE_DENYWRITE;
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

// What a record lock on the node byte gets in another process: 0 granted,
// 1 refused.
int recordLockInChild(const std::string& path, short type) {
    return tb::runInChild([&] { return lockNodeByte(path, type) ? 0 : 1; });
}

APIRET openInChild(const std::string& path, ULONG flags, ULONG mode) {
    return static_cast<APIRET>(tb::runInChild([&] {
        HFILE file = 0;
        ULONG action = 0;
        APIRET rc = tb::openInPlace(path, flags, mode, &file, &action);
        if (rc == NO_ERROR) DosClose(file);
        return static_cast<int>(rc > 250 ? 250 : rc);
    }));
}

TEST(PlatformHosts, AWindowsNodesLockKeepsLinuxOpenersOut) {
    struct Case {
        short windowsLock;  // F_WRLCK a node, F_RDLCK a viewer
        APIRET node;        // what a Linux node's open gets meanwhile
        APIRET viewer;      // and a Linux viewer's
    } cases[] = {
        {F_WRLCK, ERROR_SHARING_VIOLATION, ERROR_SHARING_VIOLATION},
        {F_RDLCK, ERROR_SHARING_VIOLATION, NO_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windowsLock == F_WRLCK ? "Windows node" : "Windows viewer");
        tb::ScopedTempDir dir;
        std::string path = dir.file("callerlg.dat");
        tb::writeFile(path, "stats");
        RecordLockHolder windows;
        ASSERT_TRUE(windows.start(path, c.windowsLock));
        EXPECT_EQ(c.node, openInChild(path, createOrOpen, exclusive));
        EXPECT_EQ(c.viewer, openInChild(path, OPEN_ACTION_OPEN_IF_EXISTS, denyWriteReader));
        windows.stop();
        EXPECT_EQ(NO_ERROR, openInChild(path, createOrOpen, exclusive));
    }
}

TEST(PlatformHosts, ALinuxNodesLockKeepsAWindowsNodeOut) {
    struct Case {
        ULONG mode;
        int windowsNode;    // a record lock for writing on the node byte: 1 refused
        int windowsViewer;  // one for reading
    } cases[] = {
        {exclusive, 1, 1},
        {denyWriteReader, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode == exclusive ? "Linux node" : "Linux viewer");
        tb::ScopedTempDir dir;
        std::string path = dir.file("callerlg.dat");
        tb::writeFile(path, "stats");
        HFILE held = 0;
        ULONG action = 0;
        ASSERT_EQ(NO_ERROR, tb::openInPlace(path, createOrOpen, c.mode, &held, &action));
        EXPECT_EQ(c.windowsNode, recordLockInChild(path, F_WRLCK));
        EXPECT_EQ(c.windowsViewer, recordLockInChild(path, F_RDLCK));
        ASSERT_EQ(NO_ERROR, DosClose(held));
        EXPECT_EQ(0, recordLockInChild(path, F_WRLCK));
    }
}

// The wait sees every kind of holder, and tells a free file, a held one and
// one it cannot look at apart.
TEST(PlatformHosts, WaitTellsFreeHeldAndMissingApart) {
    tb::ScopedTempDir dir;
    std::string path = dir.file("callerlg.dat");
    tb::writeFile(path, "stats");
    EXPECT_EQ(NO_ERROR, DosWaitUntilFree(path.c_str(), 10000));  // free: no pause at all

    tb::FileHolder linuxNode;
    ASSERT_TRUE(linuxNode.start(path));
    EXPECT_EQ(ERROR_SHARING_VIOLATION, DosWaitUntilFree(path.c_str(), 30));
    linuxNode.stop();

    RecordLockHolder windowsNode;
    ASSERT_TRUE(windowsNode.start(path, F_WRLCK));
    EXPECT_EQ(ERROR_SHARING_VIOLATION, DosWaitUntilFree(path.c_str(), 30));
    windowsNode.stop();
    EXPECT_EQ(NO_ERROR, DosWaitUntilFree(path.c_str(), 30));

    EXPECT_EQ(ERROR_FILE_NOT_FOUND, DosWaitUntilFree(dir.file("none").c_str(), 30));
    std::string fifo = dir.file("fifo");
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    EXPECT_EQ(ERROR_ACCESS_DENIED, DosWaitUntilFree(fifo.c_str(), 30));  // nothing a node locks
    EXPECT_EQ(ERROR_INVALID_NAME, DosWaitUntilFree("", 30));
}

// A wait of ten seconds ends when the holder lets go, not when the time is
// up: the holder lets go a moment into the wait, and the wait must say that
// it saw the file free (ERROR_SHARING_VIOLATION would mean it ran out).
TEST(PlatformHosts, WaitEndsWhenTheHolderLetsGo) {
    for (bool windows : {false, true}) {
        SCOPED_TRACE(windows ? "Windows node" : "Linux node");
        tb::ScopedTempDir dir;
        std::string path = dir.file("callerlg.dat");
        tb::writeFile(path, "stats");
        tb::FileHolder linuxNode;
        RecordLockHolder windowsNode;
        ASSERT_TRUE(windows ? windowsNode.start(path, F_WRLCK) : linuxNode.start(path));
        int& release = windows ? windowsNode.release : linuxNode.release;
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
    }
}

}  // namespace
