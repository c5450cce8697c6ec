// Pausing, and the host's part of the wait for a held file, of the current
// drive and of a drive's file-system name (dos_fs.cpp): the mount that holds
// a directory, from /proc/self/mountinfo.

#include "platform/dos.h"
#include "platform/dos_host.h"
#include "platform/errors.h"
#include "platform/lock_reach.h"
#include "platform/mountinfo.h"
#include "platform/wait_while_held.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

namespace {

// Reads until the kernel says the end, or until found(text) says that the
// whole lines read so far hold what the caller wants: a file under /proc
// has no size to ask for, and hands out as many whole lines as fit the
// buffer (a page or more), so a buffer of some pages takes a mount table in
// one read; a read shorter than the buffer is still no end.  On the stack: a
// heap buffer this size would cost the run two calls to grow and shrink the
// heap.
template <typename Found>
APIRET readLinesUntil(const char* path, std::string* text, Found&& found) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return apiretFromErrno(errno, ErrnoContext::open);
    char chunk[16 * 1024];
    APIRET rc = NO_ERROR;
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) rc = ERROR_READ_FAULT;
        if (n <= 0) break;
        text->append(chunk, static_cast<std::size_t>(n));
        const std::size_t whole = text->rfind('\n');
        if (whole != std::string::npos && found(std::string_view(*text).substr(0, whole + 1)))
            break;
    }
    ::close(fd);
    return rc;
}

// The working directory's mount as its file-system query found it, for the
// question whether its locks reach other machines (asked right after).
MountEntry workingDirectoryMount;
bool workingDirectoryKnown = false;

}  // namespace

// The kernel's name ("ext4", "tmpfs", "overlay") of the mount that holds
// directory, found in /proc/self/mountinfo by its device and real path.
// The mount is asked for by its ID where the kernel gives it (statx,
// STATX_MNT_ID, Linux 5.8): the very mount that holds the directory, with
// neither its real path (getcwd) nor its device to match.  Elsewhere, and
// where no line has the ID, by device and real path.
APIRET fileSystemTypeOf(const std::string& directory, std::string* type) {
    unsigned deviceMajor = 0, deviceMinor = 0;
    std::uint64_t mountId = 0;
    bool haveId = false;
    struct statx sx;
    if (::statx(AT_FDCWD, directory.c_str(), 0, STATX_TYPE | STATX_MNT_ID, &sx) == 0) {
        deviceMajor = sx.stx_dev_major;
        deviceMinor = sx.stx_dev_minor;
        haveId = (sx.stx_mask & STATX_MNT_ID) != 0;
        mountId = sx.stx_mnt_id;
    } else {
        // A kernel or a sandbox without statx: stat gives the device.
        if (errno != ENOSYS && errno != EPERM) return apiretFromErrno(errno, ErrnoContext::other);
        struct stat st;
        if (::stat(directory.c_str(), &st) != 0) return apiretFromErrno(errno, ErrnoContext::other);
        deviceMajor = major(st.st_dev);
        deviceMinor = minor(st.st_dev);
    }
    // Mount IDs are unique: the table is read only until the line with the
    // ID, which is the line mountWithId gives of the whole table.
    std::string mountinfo;
    MountEntry mount;
    bool found = false;
    APIRET rc = readLinesUntil("/proc/self/mountinfo", &mountinfo, [&](std::string_view lines) {
        found = haveId && mountWithId(lines, mountId, &mount);
        return found;
    });
    if (rc != NO_ERROR) return rc;
    if (!found) {
        char* real = ::realpath(directory.c_str(), nullptr);
        if (real == nullptr) return apiretFromErrno(errno, ErrnoContext::other);
        std::string realDirectory(real);
        std::free(real);
        mount = mountHolding(mountinfo, deviceMajor, deviceMinor, realDirectory);
    }
    *type = mount.type;
    if (directory == ".") {
        workingDirectoryMount = mount;
        workingDirectoryKnown = true;
    }
    return type->empty() ? ERROR_INVALID_DRIVE : NO_ERROR;
}

APIRET DosSleep(ULONG milliseconds) {
    struct timespec remaining;
    remaining.tv_sec = static_cast<time_t>(milliseconds / 1000);
    remaining.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    // A signal cuts the pause short; the rest of it is still owed.
    while (::nanosleep(&remaining, &remaining) != 0) {
        if (errno != EINTR) return apiretFromErrno(errno, ErrnoContext::other);
    }
    return NO_ERROR;
}

namespace {

// True when fd's file lies on an NFS mount.
bool onNfs(int fd) {
    constexpr long kNfsMagic = 0x6969;
    struct statfs fs {};
    return ::fstatfs(fd, &fs) == 0 && static_cast<long>(fs.f_type) == kNfsMagic;
}

// Whether another opener holds a lock on any byte of the file at path: an
// open-file-description lock of another node, a record lock that a Wine
// server holds for a Windows node, or a viewer's shared lock.  Asked of the
// system (F_OFD_GETLK); on NFS, where it answers "free", asked of the lock
// itself, a shared one tried and let go at once: an NFSv4 client asks its
// server (LOCKT), which may answer "free" for a lock that a program on the
// server holds and that refuses every other lock all the same.  Only there,
// and only then: elsewhere the system's answer is the lock table's own, and
// a look that took the lock, if only for an instant, would keep it from the
// nodes that reach for it as it comes free.  *why says what kept it from
// looking.
Seen lookAt(const std::string& path, APIRET* why) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        *why = apiretFromErrno(errno, ErrnoContext::open);
        return Seen::unknown;
    }
    struct stat st;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // any byte
    lock.l_pid = 0;
    Seen seen = Seen::unknown;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *why = ERROR_ACCESS_DENIED;  // nothing a node would lock
    } else if (::fcntl(fd, F_OFD_GETLK, &lock) != 0) {
        *why = apiretFromErrno(errno, ErrnoContext::lock);  // a file system without locks
    } else if (lock.l_type != F_UNLCK) {
        seen = Seen::held;
    } else if (!onNfs(fd)) {
        seen = Seen::free;
    } else {
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = 0;
        lock.l_len = 0;
        // Let go with the descriptor, below.
        seen = ::fcntl(fd, F_OFD_SETLK, &lock) != 0 && (errno == EAGAIN || errno == EACCES)
                   ? Seen::held
                   : Seen::free;
    }
    ::close(fd);
    return seen;
}

}  // namespace

APIRET waitUntilFreeOnHost(const std::string& path, ULONG milliseconds) {
    return waitWhileHeld(
        milliseconds, [&](APIRET* why) { return lookAt(path, why); },
        [](ULONG ms) { DosSleep(ms); });
}

// The working directory is drive C, whatever TALLYBACK_DRIVE_C says.
char currentDriveLetter() { return 'C'; }

ULONG otherDrivesOnHost() { return 0; }

namespace {

// The cifs module's enable_oplocks ("Y" or "N"), "" where it is not loaded.
std::string cifsEnableOplocks() {
    int fd = ::open("/sys/module/cifs/parameters/enable_oplocks", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "";
    char value[8] = {};
    ssize_t n = ::read(fd, value, sizeof value - 1);
    ::close(fd);
    return n > 0 ? std::string(value, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

std::string workingDirectoryLocalOnlyLocks() {
    std::string type;
    if (!workingDirectoryKnown && fileSystemTypeOf(".", &type) != NO_ERROR) return "";
    std::string words = localOnlyLocks(workingDirectoryMount.type, workingDirectoryMount.options);
    if (words.empty() &&
        (workingDirectoryMount.type == "cifs" || workingDirectoryMount.type == "smb3"))
        words = leaseKeptLocks(workingDirectoryMount.type, cifsEnableOplocks());
    return words;
}
