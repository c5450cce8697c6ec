// The host's error codes as the board's return codes: every failure is a
// failure, and the codes callers tell apart come out as they expect.  POSIX
// maps errno values, Windows the system's own codes (GetLastError).
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/errors.h"

namespace {

const ErrnoContext kContexts[] = {ErrnoContext::open, ErrnoContext::lock, ErrnoContext::read,
                                  ErrnoContext::write, ErrnoContext::other};

#ifndef _WIN32
TEST(PlatformErrors, EveryErrnoIsAFailure) {
    for (ErrnoContext context : kContexts) {
        EXPECT_EQ(NO_ERROR, apiretFromErrno(0, context));
        for (int err = 1; err < 200; ++err)
            EXPECT_NE(NO_ERROR, apiretFromErrno(err, context)) << err;
    }
}

TEST(PlatformErrors, CodesThatDependOnWhatFailed) {
    struct Case {
        int err;
        ErrnoContext context;
        APIRET rc;
    };
    const Case table[] = {
        {EAGAIN, ErrnoContext::lock, ERROR_SHARING_VIOLATION},
        {EACCES, ErrnoContext::lock, ERROR_SHARING_VIOLATION},
        {EACCES, ErrnoContext::open, ERROR_ACCESS_DENIED},
        {ENOLCK, ErrnoContext::lock, ERROR_SHARING_BUFFER_EXCEEDED},
        {EIO, ErrnoContext::lock, ERROR_OPEN_FAILED},
        {EIO, ErrnoContext::read, ERROR_READ_FAULT},
        {EIO, ErrnoContext::write, ERROR_WRITE_FAULT},
        {ENOSPC, ErrnoContext::write, ERROR_DISK_FULL},
        {EDQUOT, ErrnoContext::write, ERROR_DISK_FULL},
        {EFBIG, ErrnoContext::write, ERROR_HANDLE_DISK_FULL},
        {ENOENT, ErrnoContext::open, ERROR_FILE_NOT_FOUND},
        {ENOTDIR, ErrnoContext::open, ERROR_PATH_NOT_FOUND},
        {EISDIR, ErrnoContext::open, ERROR_ACCESS_DENIED},
        {EMFILE, ErrnoContext::open, ERROR_TOO_MANY_OPEN_FILES},
        {ENAMETOOLONG, ErrnoContext::other, ERROR_FILENAME_EXCED_RANGE},
        {EROFS, ErrnoContext::open, ERROR_WRITE_PROTECT},
        {EBADF, ErrnoContext::read, ERROR_INVALID_HANDLE},
    };
    for (const Case& c : table) EXPECT_EQ(c.rc, apiretFromErrno(c.err, c.context)) << c.err;
}
#else
// The system's codes run to the tens of thousands; those past the table's
// own numbers must become a failure all the same.
TEST(PlatformErrors, EveryWin32CodeIsAFailure) {
    for (ErrnoContext context : kContexts) {
        EXPECT_EQ(NO_ERROR, apiretFromWin32(0, context));
        for (unsigned long err = 1; err < 16000; ++err)
            EXPECT_NE(NO_ERROR, apiretFromWin32(err, context)) << err;
    }
}

// A code the board has no number for is the fault of what failed; the end
// of a file met by a write is a write fault, by a read a read fault.
TEST(PlatformErrors, CodesThatDependOnWhatFailed) {
    struct Case {
        unsigned long err;
        ErrnoContext context;
        APIRET rc;
    };
    const Case table[] = {
        {38, ErrnoContext::read, ERROR_READ_FAULT},  // the end of the file
        {38, ErrnoContext::write, ERROR_WRITE_FAULT},
        {1117, ErrnoContext::lock, ERROR_OPEN_FAILED},  // an I/O device error
        {1117, ErrnoContext::other, ERROR_WRITE_FAULT},
        {33, ErrnoContext::lock, ERROR_LOCK_VIOLATION},
        {158, ErrnoContext::lock, ERROR_LOCK_VIOLATION},  // not locked
        {21, ErrnoContext::open, ERROR_INVALID_DRIVE},    // not ready
        {17, ErrnoContext::write, ERROR_INVALID_DRIVE},   // not the same device
        {14, ErrnoContext::read, ERROR_NOT_ENOUGH_MEMORY},
        {1450, ErrnoContext::write, ERROR_NOT_ENOUGH_MEMORY},  // no system resources
        {223, ErrnoContext::write, ERROR_HANDLE_DISK_FULL},    // file too large
        {25, ErrnoContext::other, ERROR_NEGATIVE_SEEK},
        {53, ErrnoContext::open, ERROR_PATH_NOT_FOUND},  // no such network path
        {161, ErrnoContext::open, ERROR_PATH_NOT_FOUND},
        {1920, ErrnoContext::open, ERROR_ACCESS_DENIED},  // cannot access the file
        {206, ErrnoContext::open, ERROR_FILENAME_EXCED_RANGE},
        {123, ErrnoContext::open, ERROR_INVALID_NAME},
    };
    for (const Case& c : table) EXPECT_EQ(c.rc, apiretFromWin32(c.err, c.context)) << c.err;
}
#endif

}  // namespace
