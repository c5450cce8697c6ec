// The programs' table of system calls: the system's own (system_calls_posix.h).
#include "platform/system_calls_posix.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/statfs.h>
#include <unistd.h>

PosixSystemCalls posixCalls = {::write,     ::pwrite, ::fsync,  ::fdatasync, ::rename,
                               ::renameat2, ::link,   ::unlink, ::fstatfs};

PosixSystemCalls setSystemCalls(const PosixSystemCalls& calls) {
    PosixSystemCalls before = posixCalls;
    posixCalls = calls;
    return before;
}
