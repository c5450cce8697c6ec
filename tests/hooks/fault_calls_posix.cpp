// The test build's faults on the POSIX layer's system calls
// (src/platform/system_calls_posix.h), linked into the traced programs only.
// The writes and syncs (write, pwrite, fsync, fdatasync) on descriptors above
// 2 are counted from 1:
//   TB_CRASH_AT=N ends the process at the Nth, before that call does
//     anything, as a power cut or a kill would; the exit status is 99;
//   TB_FAIL_AT=N refuses the Nth without doing it, as a full disk (ENOSPC)
//     or a failing device (EIO, for a sync) would; later calls go through;
//   TB_DISK_FULL_AT=N refuses the Nth write and every later one, as a full
//     disk would (ENOSPC);
//   TB_STOP_AT=N stops the process (SIGSTOP) before the Nth, so that a test
//     can hold a run at that step and let it go on with SIGCONT;
//   TB_CRASH_AT_RENAME=1 ends the process at its first rename, before it
//     renames anything: a kill in the instant before a file is put in place.
// And for the names of files, TB_SHARE_NAMES=1 makes the file system behave
// as an SMB share through smbnetfs does: no rename that refuses a taken name
// (EINVAL), no hard links (EPERM), and no removal or rename of a file that
// this process holds open (EBUSY).
// TB_RENAME_REPLACES=1 makes the file system an SMB share as the kernel's
// SMB client has it: the file system says it is SMB 2 or 3, and a rename
// that must refuse a taken name takes it, as the client's does when the
// server is asked to replace once the name looked free.
// Without them every call goes straight through.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "fault_countdown.h"
#include "platform/system_calls_posix.h"

namespace {

PosixSystemCalls real;

long untilCrash = countdownFrom("TB_CRASH_AT");
long untilFailure = countdownFrom("TB_FAIL_AT");
long untilDiskFull = countdownFrom("TB_DISK_FULL_AT");
long untilStop = countdownFrom("TB_STOP_AT");

// True when this call is to be refused; a full disk refuses writes only.
bool refused(int fd, bool write) {
    if (fd <= 2) return false;
    if (reached(&untilCrash)) ::_exit(99);
    if (reached(&untilStop)) ::raise(SIGSTOP);
    bool failed = reached(&untilFailure);
    return (write && reachedOrPast(&untilDiskFull)) || failed;
}

bool flagSet(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && value[0] == '1';
}

bool shareNames() { return flagSet("TB_SHARE_NAMES"); }

// True when path names a file one of this process's descriptors holds.
bool heldOpen(const char* path) {
    struct stat byName;
    if (::stat(path, &byName) != 0) return false;
    DIR* fds = ::opendir("/proc/self/fd");
    if (fds == nullptr) return false;
    bool held = false;
    while (struct dirent* entry = held ? nullptr : ::readdir(fds)) {
        struct stat byHandle;
        int fd = std::atoi(entry->d_name);
        if (entry->d_name[0] == '.' || fd == ::dirfd(fds)) continue;
        held = ::fstat(fd, &byHandle) == 0 && byHandle.st_dev == byName.st_dev &&
               byHandle.st_ino == byName.st_ino;
    }
    ::closedir(fds);
    return held;
}

ssize_t faultyWrite(int fd, const void* bytes, std::size_t count) {
    if (refused(fd, true)) {
        errno = ENOSPC;
        return -1;
    }
    return real.write(fd, bytes, count);
}

ssize_t faultyPwrite(int fd, const void* bytes, std::size_t count, off_t offset) {
    if (refused(fd, true)) {
        errno = ENOSPC;
        return -1;
    }
    return real.pwrite(fd, bytes, count, offset);
}

int faultyFsync(int fd) {
    if (refused(fd, false)) {
        errno = EIO;
        return -1;
    }
    return real.fsync(fd);
}

int faultyFdatasync(int fd) {
    if (refused(fd, false)) {
        errno = EIO;
        return -1;
    }
    return real.fdatasync(fd);
}

int faultyRename(const char* from, const char* to) {
    if (flagSet("TB_CRASH_AT_RENAME")) ::_exit(99);
    if (shareNames() && heldOpen(from)) {
        errno = EBUSY;
        return -1;
    }
    return real.rename(from, to);
}

int faultyRenameat2(int fromDirectory, const char* from, int toDirectory, const char* to,
                    unsigned flags) {
    if (flagSet("TB_RENAME_REPLACES")) flags = 0;
    if (shareNames()) {
        errno = flags != 0 ? EINVAL : EBUSY;
        if (flags != 0 || heldOpen(from)) return -1;
    }
    return real.renameat2(fromDirectory, from, toDirectory, to, flags);
}

int faultyLink(const char* from, const char* to) {
    if (shareNames()) {
        errno = EPERM;
        return -1;
    }
    return real.link(from, to);
}

int faultyUnlink(const char* name) {
    if (shareNames() && heldOpen(name)) {
        errno = EBUSY;
        return -1;
    }
    return real.unlink(name);
}

// The magic number of the kernel's SMB 2 and 3 client.
constexpr long kSmb2Magic = 0xFE534D42;

int faultyFstatfs(int fd, struct statfs* fs) {
    int rc = real.fstatfs(fd, fs);
    if (rc == 0 && flagSet("TB_RENAME_REPLACES")) fs->f_type = kSmb2Magic;
    return rc;
}

const bool installed = [] {
    real = setSystemCalls({faultyWrite, faultyPwrite, faultyFsync, faultyFdatasync, faultyRename,
                           faultyRenameat2, faultyLink, faultyUnlink, faultyFstatfs});
    return true;
}();

}  // namespace
