// The system calls through which the POSIX layer changes files, as one table.
// The programs' table holds the system's own calls and nothing else; the test
// build's programs (tests/hooks/fault_calls_posix.cpp) replace entries with
// setSystemCalls before main, to refuse, hold or end a run at a chosen call.
// Every write, sync, rename, link and removal of the layer goes through here,
// so that a count of calls is the same whichever test counts them.
#pragma once

#include <sys/statfs.h>
#include <sys/types.h>

#include <cstddef>

struct PosixSystemCalls {
    ssize_t (*write)(int fd, const void* bytes, std::size_t count);
    ssize_t (*pwrite)(int fd, const void* bytes, std::size_t count, off_t offset);
    int (*fsync)(int fd);
    int (*fdatasync)(int fd);
    int (*rename)(const char* from, const char* to);
    int (*renameat2)(int fromDirectory, const char* from, int toDirectory, const char* to,
                     unsigned flags);
    int (*link)(const char* from, const char* to);
    int (*unlink)(const char* name);
    // Asked only where a file system's kind changes how a name is given.
    int (*fstatfs)(int fd, struct statfs* fs);
};

// The table the layer calls through.
extern PosixSystemCalls posixCalls;

// Puts calls in place of the table and gives back what stood there, for the
// replacements to call on to.
PosixSystemCalls setSystemCalls(const PosixSystemCalls& calls);
