/* Test-only LD_PRELOAD library: ends the process at the Nth write-like call
 * (write, pwrite, fsync, fdatasync) on a descriptor above 2, before that call
 * does anything, as a power cut or a kill would.  N comes from TB_CRASH_AT;
 * without it every call goes straight through.  The exit status is 99. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

static long remaining = -2; /* -2: not read yet; -1: no crash asked for */

static void countCall(int fd) {
    if (fd <= 2) return;
    if (remaining == -2) {
        const char* at = getenv("TB_CRASH_AT");
        remaining = at != NULL && atol(at) > 0 ? atol(at) : -1;
    }
    if (remaining < 0) return;
    if (--remaining == 0) _exit(99);
}

ssize_t write(int fd, const void* buffer, size_t count) {
    static ssize_t (*next)(int, const void*, size_t);
    if (next == NULL) next = (ssize_t (*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    countCall(fd);
    return next(fd, buffer, count);
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
    static ssize_t (*next)(int, const void*, size_t, off_t);
    if (next == NULL) next = (ssize_t (*)(int, const void*, size_t, off_t))dlsym(RTLD_NEXT, "pwrite");
    countCall(fd);
    return next(fd, buffer, count, offset);
}

int fdatasync(int fd) {
    static int (*next)(int);
    if (next == NULL) next = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
    countCall(fd);
    return next(fd);
}

int fsync(int fd) {
    static int (*next)(int);
    if (next == NULL) next = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    countCall(fd);
    return next(fd);
}
