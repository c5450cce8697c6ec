/* Test-only LD_PRELOAD library for the write-like calls (write, pwrite,
 * fsync, fdatasync) on descriptors above 2, counted from 1:
 *   TB_CRASH_AT=N ends the process at the Nth, before that call does
 *     anything, as a power cut or a kill would; the exit status is 99;
 *   TB_FAIL_AT=N refuses the Nth without doing it, as a full disk (ENOSPC)
 *     or a failing device (EIO, for a sync) would; later calls go through.
 *   TB_CRASH_AT_RENAME=1 ends the process at its first rename, before it
 *     renames anything: a kill in the instant before a file is put in place.
 * Without them every call goes straight through. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <errno.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

static long untilCrash = -2; /* -2: not read yet; -1: none asked for */
static long untilFailure = -2;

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

int rename(const char* from, const char* to) {
    static int (*next)(const char*, const char*);
    if (next == NULL) next = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    const char* crash = getenv("TB_CRASH_AT_RENAME");
    if (crash != NULL && crash[0] == '1') _exit(99);
    return next(from, to);
}
