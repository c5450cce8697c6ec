// The errno mapping: every failure is a failure, and the codes callers
// tell apart come out as they expect.
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/errors.h"

namespace {

TEST(PlatformErrors, EveryErrnoIsAFailure) {
    const ErrnoContext contexts[] = {ErrnoContext::open, ErrnoContext::lock, ErrnoContext::read,
                                     ErrnoContext::write, ErrnoContext::other};
    for (ErrnoContext context : contexts) {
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

}  // namespace
