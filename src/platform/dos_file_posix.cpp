// Reading and writing a handle, and the host's part of positioning, syncing,
// sizing and closing it and of deleting and measuring a file by name
// (dos_file.cpp).

#include "platform/dos.h"
#include "platform/dos_host.h"
#include "platform/errors.h"
#include "platform/file_calls.h"
#include "platform/handles.h"
#include "platform/system_calls_posix.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace {

// The process's file-size limit, asked for at the first write and kept: a
// run does not change it.  A forked child asks again, since it may set its own.
std::mutex limitMutex;
bool limitKnown = false;
rlim_t limitValue = RLIM_INFINITY;

void forgetFileSizeLimit() { limitKnown = false; }

rlim_t fileSizeLimit() {
    static const bool forgottenInChildren =
        ::pthread_atfork(nullptr, nullptr, forgetFileSizeLimit) == 0;
    (void)forgottenInChildren;
    std::lock_guard<std::mutex> guard(limitMutex);
    if (!limitKnown) {
        struct rlimit limit;
        limitValue = ::getrlimit(RLIMIT_FSIZE, &limit) == 0 ? limit.rlim_cur : RLIM_INFINITY;
        limitKnown = true;
    }
    return limitValue;
}

// A write that the process's file-size limit would cut short is refused
// whole, before any of it reaches the file: a block torn at the limit (half a
// record over the oldest one, half a head) is worse than no write at all.
bool fitsFileSizeLimit(std::uint64_t position, ULONG count) {
    rlim_t limit = fileSizeLimit();
    return limit == RLIM_INFINITY || position + count <= limit;
}

}  // namespace

APIRET DosRead(HFILE file, void* buffer, ULONG count, ULONG* actual) {
    OpenHandle handle;
    APIRET rc = startTransfer(file, buffer, count, actual, false, &handle);
    if (rc != NO_ERROR) return rc;
    auto* bytes = static_cast<unsigned char*>(buffer);
    ULONG done = 0;
    while (done < count) {
        ssize_t n = ::pread(handle.fd, bytes + done, count - done,
                            static_cast<off_t>(handle.position + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            rc = apiretFromErrno(errno, ErrnoContext::read);
            break;
        }
        if (n == 0) break;  // end of file: fewer bytes, or none, is success
        done += static_cast<ULONG>(n);
    }
    *actual = done;
    setHandlePosition(file, handle.position + done);
    return rc;
}

APIRET DosWrite(HFILE file, const void* buffer, ULONG count, ULONG* actual) {
    OpenHandle handle;
    APIRET rc = startTransfer(file, buffer, count, actual, true, &handle);
    if (rc != NO_ERROR) return rc;
    if (count > 0 && !fitsFileSizeLimit(handle.position, count)) return ERROR_HANDLE_DISK_FULL;
    if (count > 0 && handle.openedSizeKnown) forgetOpenedSize(file);
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    ULONG done = 0;
    while (done < count) {
        ssize_t n = posixCalls.pwrite(handle.fd, bytes + done, count - done,
                                      static_cast<off_t>(handle.position + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            rc = apiretFromErrno(errno, ErrnoContext::write);
            break;
        }
        if (n == 0) {
            rc = ERROR_DISK_FULL;  // no progress and no reason: the disk took nothing
            break;
        }
        noteFileCall(FileCallKind::write, handle.fd, std::string(), handle.position + done,
                     bytes + done, static_cast<std::size_t>(n));
        done += static_cast<ULONG>(n);
    }
    *actual = done;
    setHandlePosition(file, handle.position + done);
    return rc;
}

APIRET seekOnHost(HFILE file, const OpenHandle& handle, LONG distance, ULONG method,
                  std::uint64_t* at) {
    // Positions are 64 bits wide here, so a caller log past 4 GB still
    // steps back correctly; the caller sees the low 32 bits.  Only a move
    // from the end asks the kernel (for the size); the others are sums.
    std::int64_t to = 0;
    if (method == FILE_BEGIN) {
        to = distance;
    } else if (method == FILE_CURRENT) {
        to = static_cast<std::int64_t>(handle.position) + distance;
    } else {
        // The kernel refuses a position before the start with EINVAL.
        off_t end = ::lseek(handle.fd, distance, SEEK_END);
        if (end < 0)
            return errno == EINVAL ? ERROR_NEGATIVE_SEEK
                                   : apiretFromErrno(errno, ErrnoContext::other);
        to = end;
    }
    if (to < 0) return ERROR_NEGATIVE_SEEK;  // the position stays where it was
    *at = static_cast<std::uint64_t>(to);
    return setHandlePosition(file, *at);
}

APIRET syncOnHost(const OpenHandle& handle) {
    // fdatasync: the data and the size, not the times.  Not retried: after a
    // failed sync the kernel may have dropped the dirty pages, and a second
    // call that succeeds would prove nothing.
    if (posixCalls.fdatasync(handle.fd) != 0) return apiretFromErrno(errno, ErrnoContext::write);
    noteFileCall(FileCallKind::sync, handle.fd);
    return NO_ERROR;
}

// sync_file_range(SYNC_FILE_RANGE_WRITE) only starts the writing back of
// pages already dirty: it changes no byte of the file and makes nothing
// durable, so it stays out of the table of calls (the fault countdowns and
// the power-cut recorder see writes and syncs alone).  Its failure is left
// to the sync, which every caller makes anyway.
void startWriteBackOnHost(const OpenHandle& handle, std::uint64_t offset, std::uint64_t count) {
    ::sync_file_range(handle.fd, static_cast<off_t>(offset), static_cast<off_t>(count),
                      SYNC_FILE_RANGE_WRITE);
}

APIRET setSizeOnHost(const OpenHandle& handle, ULONG size) {
    while (::ftruncate(handle.fd, static_cast<off_t>(size)) != 0) {
        if (errno != EINTR) return apiretFromErrno(errno, ErrnoContext::write);
    }
    noteFileCall(FileCallKind::setSize, handle.fd, std::string(), size);
    return NO_ERROR;
}

APIRET closeOnHost(const OpenHandle& handle) {
    // A file made and never put in place goes: a nameless one with its
    // descriptor, a temporary or a file made under its name by that name,
    // taken while we still hold its lock.  A temporary that the file system
    // will not remove while it is open (an SMB share) goes after the close;
    // a file under its own name then stays, holding nothing yet, since
    // another opener may have it by then.
    std::string made = handle.underItsName && !handle.pendingName.empty() ? handle.pendingName
                                                                          : handle.temporaryName;
    bool removeAfterClose = false;
    if (!made.empty()) {
        if (posixCalls.unlink(made.c_str()) == 0)
            noteFileCall(FileCallKind::unlink, handle.fd, made);
        else
            removeAfterClose = errno != ENOENT && !handle.underItsName;
    }
    noteFileCall(FileCallKind::close, handle.fd);
    // Not retried on EINTR: on Linux the descriptor is gone either way, and
    // a second close could hit a descriptor opened meanwhile.
    int closed = ::close(handle.fd);
    int err = errno;
    if (removeAfterClose && posixCalls.unlink(made.c_str()) == 0)
        noteFileCall(FileCallKind::unlink, -1, made);
    if (closed != 0) return apiretFromErrno(err, ErrnoContext::write);
    return NO_ERROR;
}

APIRET deleteOnHost(const std::string& path) {
    if (posixCalls.unlink(path.c_str()) != 0) return apiretFromErrno(errno, ErrnoContext::other);
    noteFileCall(FileCallKind::unlink, -1, path);
    return NO_ERROR;
}

APIRET pathSizeOnHost(const std::string& path, std::uint64_t* size, std::uint64_t* allocated) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return apiretFromErrno(errno, ErrnoContext::other);
    if (!S_ISREG(st.st_mode))
        return ERROR_ACCESS_DENIED;  // a directory or device has no size to report
    *size = static_cast<std::uint64_t>(st.st_size);
    *allocated = static_cast<std::uint64_t>(st.st_blocks) * 512u;  // the blocks it holds
    return NO_ERROR;
}
