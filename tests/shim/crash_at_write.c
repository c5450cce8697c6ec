/* Test-only LD_PRELOAD library for the write-like calls (write, pwrite,
 * fsync, fdatasync) on descriptors above 2, counted from 1:
 *   TB_CRASH_AT=N ends the process at the Nth, before that call does
 *     anything, as a power cut or a kill would; the exit status is 99;
 *   TB_FAIL_AT=N refuses the Nth without doing it, as a full disk (ENOSPC)
 *     or a failing device (EIO, for a sync) would; later calls go through;
 *   TB_STOP_AT=N stops the process (SIGSTOP) before the Nth, so that a test
 *     can hold a run at that step and let it go on with SIGCONT;
 *   TB_CRASH_AT_RENAME=1 ends the process at its first rename, before it
 *     renames anything: a kill in the instant before a file is put in place.
 * And for the names of files, TB_SHARE_NAMES=1 makes the file system behave
 * as an SMB share through smbnetfs does: no rename that refuses a taken name
 * (EINVAL), no hard links (EPERM), and no removal or rename of a file that
 * this process holds open (EBUSY).
 * Without them every call goes straight through. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

static long untilCrash = -2; /* -2: not read yet; -1: none asked for */
static long untilFailure = -2;
static long untilStop = -2;

static int counts(long* remaining, const char* variable) {
    if (*remaining == -2) {
        const char* at = getenv(variable);
        *remaining = at != NULL && atol(at) > 0 ? atol(at) : -1;
    }
    return *remaining > 0 && --*remaining == 0;
}

/* True when this call is to be refused. */
static int countCall(int fd) {
    if (fd <= 2) return 0;
    if (counts(&untilCrash, "TB_CRASH_AT")) _exit(99);
    if (counts(&untilStop, "TB_STOP_AT")) raise(SIGSTOP);
    return counts(&untilFailure, "TB_FAIL_AT");
}

ssize_t write(int fd, const void* buffer, size_t count) {
    static ssize_t (*next)(int, const void*, size_t);
    if (next == NULL) next = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    if (countCall(fd)) {
        errno = ENOSPC;
        return -1;
    }
    return next(fd, buffer, count);
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
    static ssize_t (*next)(int, const void*, size_t, off_t);
    if (next == NULL)
        next = (ssize_t(*)(int, const void*, size_t, off_t))dlsym(RTLD_NEXT, "pwrite");
    if (countCall(fd)) {
        errno = ENOSPC;
        return -1;
    }
    return next(fd, buffer, count, offset);
}

int fdatasync(int fd) {
    static int (*next)(int);
    if (next == NULL) next = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
    if (countCall(fd)) {
        errno = EIO;
        return -1;
    }
    return next(fd);
}

int fsync(int fd) {
    static int (*next)(int);
    if (next == NULL) next = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    if (countCall(fd)) {
        errno = EIO;
        return -1;
    }
    return next(fd);
}

static int shareNames(void) {
    const char* value = getenv("TB_SHARE_NAMES");
    return value != NULL && value[0] == '1';
}

/* True when path names a file one of this process's descriptors holds. */
static int heldOpen(const char* path) {
    struct stat byName;
    if (stat(path, &byName) != 0) return 0;
    DIR* fds = opendir("/proc/self/fd");
    if (fds == NULL) return 0;
    int held = 0;
    struct dirent* entry;
    while (!held && (entry = readdir(fds)) != NULL) {
        struct stat byHandle;
        int fd = atoi(entry->d_name);
        if (entry->d_name[0] == '.' || fd == dirfd(fds)) continue;
        held = fstat(fd, &byHandle) == 0 && byHandle.st_dev == byName.st_dev &&
               byHandle.st_ino == byName.st_ino;
    }
    closedir(fds);
    return held;
}

int unlink(const char* path) {
    static int (*next)(const char*);
    if (next == NULL) next = (int (*)(const char*))dlsym(RTLD_NEXT, "unlink");
    if (shareNames() && heldOpen(path)) {
        errno = EBUSY;
        return -1;
    }
    return next(path);
}

int rename(const char* from, const char* to) {
    static int (*next)(const char*, const char*);
    if (next == NULL) next = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    const char* crash = getenv("TB_CRASH_AT_RENAME");
    if (crash != NULL && crash[0] == '1') _exit(99);
    if (shareNames() && heldOpen(from)) {
        errno = EBUSY;
        return -1;
    }
    return next(from, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    static int (*next)(int, const char*, int, const char*, unsigned);
    if (next == NULL)
        next = (int (*)(int, const char*, int, const char*, unsigned))dlsym(RTLD_NEXT, "renameat2");
    if (shareNames()) {
        errno = flags != 0 ? EINVAL : EBUSY;
        if (flags != 0 || heldOpen(from)) return -1;
    }
    return next(fromDir, from, toDir, to, flags);
}

int link(const char* from, const char* to) {
    static int (*next)(const char*, const char*);
    if (next == NULL) next = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "link");
    if (shareNames()) {
        errno = EPERM;
        return -1;
    }
    return next(from, to);
}
