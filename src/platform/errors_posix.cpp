#include "platform/errors.h"

#include <cerrno>

APIRET apiretFromErrno(int err, ErrnoContext context) {
    switch (err) {
    case 0: return NO_ERROR;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ELOOP: return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EAGAIN:
        // A conflicting lock is reported as EAGAIN or EACCES.
        return context == ErrnoContext::lock ? ERROR_SHARING_VIOLATION : ERROR_ACCESS_DENIED;
    case EPERM:
    case EISDIR:
    case ENXIO:
    case ENODEV: return ERROR_ACCESS_DENIED;
    case EBUSY:
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case ENOLCK:
        // The lock table is full (or the server has none): the open is refused.
        return ERROR_SHARING_BUFFER_EXCEEDED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EROFS: return ERROR_WRITE_PROTECT;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EFBIG:
        // The file may grow no further (file-size limit): full as far as this
        // handle is concerned.
        return ERROR_HANDLE_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EEXIST: return ERROR_OPEN_FAILED;
    default: break;
    }
    return faultFor(context);
}
