// Reading and writing a handle, and the host's part of positioning,
// flushing, sizing and closing it and of deleting and measuring a file by
// name (dos_file.cpp).  Transfers loop until done, on 64-bit positions.

#include "platform/dos.h"
#include "platform/dos_host.h"
#include "platform/errors.h"
#include "platform/file_calls.h"
#include "platform/handles.h"
#include "platform/system_calls_win32.h"
#include "platform/verbatim_path.h"
#include "platform/win32_system.h"

#include <cstdint>
#include <cstdlib>

namespace {

std::uint64_t positionOf(SysHandle h) {
    std::int64_t at = 0;
    return sysSeek(h, 0, 1, &at) == 0 ? static_cast<std::uint64_t>(at) : 0;
}

}  // namespace

APIRET DosRead(HFILE file, void* buffer, ULONG count, ULONG* actual) {
    OpenHandle handle;
    APIRET rc = startTransfer(file, buffer, count, actual, false, &handle);
    if (rc != NO_ERROR) return rc;
    SysHandle h = sysHandleOf(handle.fd);
    auto* bytes = static_cast<unsigned char*>(buffer);
    ULONG done = 0;
    while (done < count) {
        unsigned long n = 0;
        unsigned long err = sysRead(h, bytes + done, count - done, &n);
        if (err != 0) {
            *actual = done;
            if (err == WIN32_ERROR_HANDLE_EOF) return NO_ERROR;
            return apiretFromWin32(err, ErrnoContext::read);
        }
        if (n == 0) break;  // end of file: fewer bytes, or none, is success
        done += static_cast<ULONG>(n);
    }
    *actual = done;
    return NO_ERROR;
}

APIRET DosWrite(HFILE file, const void* buffer, ULONG count, ULONG* actual) {
    OpenHandle handle;
    APIRET rc = startTransfer(file, buffer, count, actual, true, &handle);
    if (rc != NO_ERROR) return rc;
    // No file-size limit of the process to meet first: Windows has none.
    if (count == 0) return NO_ERROR;
    SysHandle h = sysHandleOf(handle.fd);
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    ULONG done = 0;
    while (done < count) {
        unsigned long n = 0;
        std::uint64_t at = fileCallsRecorded() ? positionOf(h) : 0;
        unsigned long err = win32Calls.write(h, bytes + done, count - done, &n);
        if (n > 0) noteFileCall(FileCallKind::write, handle.fd, std::string(), at, bytes + done, n);
        if (err != 0) {
            *actual = done;
            return apiretFromWin32(err, ErrnoContext::write);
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

APIRET seekOnHost(HFILE /*file*/, const OpenHandle& handle, LONG distance, ULONG method,
                  std::uint64_t* at) {
    if (method == FILE_BEGIN && distance < 0) return ERROR_NEGATIVE_SEEK;
    // The system's file pointer is the position: it refuses a position
    // before the start and leaves the position where it was.
    std::int64_t to = 0;
    unsigned long err = sysSeek(sysHandleOf(handle.fd), distance, static_cast<int>(method), &to);
    if (err != 0) return apiretFromWin32(err, ErrnoContext::other);
    *at = static_cast<std::uint64_t>(to);
    return NO_ERROR;
}

// FlushFileBuffers: the file's data and its size.
APIRET syncOnHost(const OpenHandle& handle) {
    if (!handle.canWrite)
        return NO_ERROR;  // nothing of ours to bring to the disk; the system refuses to try
    unsigned long err = win32Calls.flush(sysHandleOf(handle.fd));
    if (err != 0) return apiretFromWin32(err, ErrnoContext::write);
    noteFileCall(FileCallKind::sync, handle.fd);
    return NO_ERROR;
}

// Windows has no call that starts the writing back without waiting for it
// (its lazy writer starts on its own); FlushFileBuffers would wait.
void startWriteBackOnHost(const OpenHandle&, std::uint64_t, std::uint64_t) {}

APIRET setSizeOnHost(const OpenHandle& handle, ULONG size) {
    unsigned long err = sysSetSize(sysHandleOf(handle.fd), size);
    if (err != 0) return apiretFromWin32(err, ErrnoContext::write);
    noteFileCall(FileCallKind::setSize, handle.fd, std::string(), size);
    return NO_ERROR;
}

APIRET closeOnHost(const OpenHandle& handle) {
    noteFileCall(FileCallKind::close, handle.fd);
    sysUnlockNodeByte(sysHandleOf(handle.fd));  // fails harmlessly where none was taken
    bool closed = sysCloseDescriptor(handle.fd);
    // Made here and never put in place: its temporary goes, as on every host.
    if (!handle.temporaryName.empty() && sysDeleteFile(wideName(handle.temporaryName)) == 0)
        noteFileCall(FileCallKind::unlink, -1, handle.temporaryName);
    return closed ? NO_ERROR : ERROR_WRITE_FAULT;
}

APIRET deleteOnHost(const std::string& path) {
    std::wstring name = wideName(path);
    if (name.empty()) return ERROR_INVALID_NAME;
    unsigned long err = sysDeleteFile(name);
    if (err != 0) return apiretFromWin32(err, ErrnoContext::other);
    noteFileCall(FileCallKind::unlink, -1, path);
    return NO_ERROR;
}

APIRET pathSizeOnHost(const std::string& path, std::uint64_t* size, std::uint64_t* allocated) {
    std::wstring name = wideName(path);
    if (name.empty()) return ERROR_INVALID_NAME;
    // As the board wrote it: "0000ABCD.PKT " is not "0000ABCD.PKT" (verbatim_path.h).
    name = verbatimPath(name, sysCurrentDirectory());
    bool notAFile = false;
    unsigned long err = sysFileSize(name, size, &notAFile);
    if (err != 0) return apiretFromWin32(err, ErrnoContext::other);
    if (notAFile) return ERROR_ACCESS_DENIED;  // a directory or device has no size to report
    // The system tells no allocation by name; the size stands for it.
    *allocated = *size;
    return NO_ERROR;
}
