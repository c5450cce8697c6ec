// Reading, writing, positioning, syncing and closing a handle; deleting and
// sizing a file by name.

#include "platform/dos.h"
#include "platform/errors.h"
#include "platform/handles.h"
#include "platform/path_resolve.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>

namespace {

// What a read or a write checks before it touches the file: a handle we gave
// out, opened for this kind of transfer, and somewhere to say how much moved.
APIRET startTransfer(HFILE file, const void* buffer, ULONG count, ULONG* actual, bool writing,
                     OpenHandle* handle) {
    APIRET rc = findHandle(file, handle);
    if (rc != NO_ERROR)
        return rc;
    if (actual == nullptr || (buffer == nullptr && count != 0))
        return ERROR_INVALID_PARAMETER;
    *actual = 0;
    if (!(writing ? handle->canWrite : handle->canRead))
        return ERROR_ACCESS_DENIED;
    return NO_ERROR;
}

// A write that the process's file-size limit would cut short is refused
// whole, before any of it reaches the file: a block torn at the limit (half a
// record over the oldest one, half a head) is worse than no write at all.
bool fitsFileSizeLimit(int fd, ULONG count) {
    struct rlimit limit;
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return true;
    off_t position = ::lseek(fd, 0, SEEK_CUR);
    return position < 0 || static_cast<rlim_t>(position) + count <= limit.rlim_cur;
}

}  // namespace

APIRET DosRead(HFILE file, void* buffer, ULONG count, ULONG* actual) {
    OpenHandle handle;
    APIRET rc = startTransfer(file, buffer, count, actual, false, &handle);
    if (rc != NO_ERROR)
        return rc;
    auto* bytes = static_cast<unsigned char*>(buffer);
    ULONG done = 0;
    while (done < count) {
        ssize_t n = ::read(handle.fd, bytes + done, count - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *actual = done;
            return apiretFromErrno(errno, ErrnoContext::read);
        }
        if (n == 0)
            break;  // end of file: fewer bytes, or none, is success
        done += static_cast<ULONG>(n);
    }
    *actual = done;
    return NO_ERROR;
}

APIRET DosWrite(HFILE file, const void* buffer, ULONG count, ULONG* actual) {
    OpenHandle handle;
    APIRET rc = startTransfer(file, buffer, count, actual, true, &handle);
    if (rc != NO_ERROR)
        return rc;
    if (count > 0 && !fitsFileSizeLimit(handle.fd, count))
        return ERROR_HANDLE_DISK_FULL;
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    ULONG done = 0;
    while (done < count) {
        ssize_t n = ::write(handle.fd, bytes + done, count - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *actual = done;
            return apiretFromErrno(errno, ErrnoContext::write);
        }
        if (n == 0) {
            *actual = done;
            return ERROR_DISK_FULL;  // no progress and no reason: the disk took nothing
        }
        done += static_cast<ULONG>(n);
    }
    *actual = done;
    return NO_ERROR;
}

APIRET DosSetFilePtr(HFILE file, LONG distance, ULONG method, ULONG* newPosition) {
    OpenHandle handle;
    APIRET rc = findHandle(file, &handle);
    if (rc != NO_ERROR)
        return rc;
    // Positions are 64 bits wide here, so a caller log past 4 GB still
    // steps back correctly; the caller sees the low 32 bits.  One lseek per
    // call: the backward scan of the caller log makes two calls per record.
    // The kernel refuses a position before the start with EINVAL and leaves
    // the position where it was.
    int whence = SEEK_SET;
    if (method == FILE_CURRENT)
        whence = SEEK_CUR;
    else if (method == FILE_END)
        whence = SEEK_END;
    else if (method != FILE_BEGIN)
        return ERROR_INVALID_FUNCTION;
    if (method == FILE_BEGIN && distance < 0)
        return ERROR_NEGATIVE_SEEK;
    off_t at = ::lseek(handle.fd, distance, whence);
    if (at < 0)
        return errno == EINVAL ? ERROR_NEGATIVE_SEEK : apiretFromErrno(errno, ErrnoContext::other);
    if (newPosition != nullptr)
        *newPosition = static_cast<ULONG>(static_cast<std::uint64_t>(at) & 0xFFFFFFFFu);
    return NO_ERROR;
}

APIRET DosResetBuffer(HFILE file) {
    OpenHandle handle;
    APIRET rc = findHandle(file, &handle);
    if (rc != NO_ERROR)
        return rc;
    // Not retried: after a failed sync the kernel may have dropped the dirty
    // pages, and a second call that succeeds would prove nothing.
    if (::fdatasync(handle.fd) != 0)
        return apiretFromErrno(errno, ErrnoContext::write);
    return NO_ERROR;
}

APIRET DosClose(HFILE file) {
    int fd = -1;
    APIRET rc = releaseHandle(file, &fd);
    if (rc != NO_ERROR)
        return rc;
    // Not retried on EINTR: on Linux the descriptor is gone either way, and
    // a second close could hit a descriptor opened meanwhile.
    if (::close(fd) != 0)
        return apiretFromErrno(errno, ErrnoContext::write);
    return NO_ERROR;
}

APIRET DosDelete(const char* fileName) {
    if (fileName == nullptr || fileName[0] == '\0')
        return ERROR_INVALID_NAME;
    std::string path = hostPath(fileName);
    if (::unlink(path.c_str()) != 0)
        return apiretFromErrno(errno, ErrnoContext::other);
    return NO_ERROR;
}

APIRET DosQueryPathInfo(const char* pathName, ULONG infoLevel, FILESTATUS3* info,
                        ULONG infoSize) {
    if (infoLevel != FIL_STANDARD || info == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (infoSize < sizeof(FILESTATUS3))
        return ERROR_BUFFER_OVERFLOW;
    if (pathName == nullptr || pathName[0] == '\0')
        return ERROR_INVALID_NAME;
    std::string path = hostPath(pathName);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return apiretFromErrno(errno, ErrnoContext::other);
    if (!S_ISREG(st.st_mode))
        return ERROR_ACCESS_DENIED;  // a directory or device has no size to report
    auto low32 = [](std::uint64_t value) { return static_cast<ULONG>(value & 0xFFFFFFFFu); };
    info->cbFile = low32(static_cast<std::uint64_t>(st.st_size));
    info->cbFileAlloc = low32(static_cast<std::uint64_t>(st.st_blocks) * 512u);
    info->attrFile = FILE_NORMAL;
    return NO_ERROR;
}
