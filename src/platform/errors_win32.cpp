/*
 * A single switch turns a Win32 error number into a board return code and keeps no state. Numbers
 * that mean the same on both sides pass through unchanged, a second group is mapped to the nearest
 * board code, and whatever is left goes to faultFor. The context counts only for end of file and
 * for that last group.
 */
#include "platform/errors.h"
#include "platform/win32_system.h"

namespace {

// Win32 codes with the board's meaning under another number.
constexpr unsigned long WIN32_ERROR_BAD_NETPATH = 53;
constexpr unsigned long WIN32_ERROR_BAD_PATHNAME = 161;
constexpr unsigned long WIN32_ERROR_DIRECTORY = 267;
constexpr unsigned long WIN32_ERROR_NOT_READY = 21;
constexpr unsigned long WIN32_ERROR_DEV_NOT_EXIST = 55;
constexpr unsigned long WIN32_ERROR_OUTOFMEMORY = 14;
constexpr unsigned long WIN32_ERROR_NO_SYSTEM_RESOURCES = 1450;
constexpr unsigned long WIN32_ERROR_SEEK = 25;
constexpr unsigned long WIN32_ERROR_NOT_LOCKED = 158;
constexpr unsigned long WIN32_ERROR_CANT_ACCESS_FILE = 1920;
constexpr unsigned long WIN32_ERROR_NOT_SAME_DEVICE = 17;
constexpr unsigned long WIN32_ERROR_DISK_QUOTA_EXCEEDED = 1295;
constexpr unsigned long WIN32_ERROR_FILE_TOO_LARGE = 223;

}  // namespace

APIRET apiretFromWin32(unsigned long err, ErrnoContext context) {
    // Labels from both sets meet here, and two equal case values do not compile, so a number can
    // belong to one group only.
    switch (err) {
    // The same number on both.
    case NO_ERROR:
    case ERROR_INVALID_FUNCTION:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_HANDLE:
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_INVALID_DRIVE:
    case ERROR_WRITE_PROTECT:
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_SHARING_BUFFER_EXCEEDED:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_PARAMETER:
    case ERROR_OPEN_FAILED:
    case ERROR_BUFFER_OVERFLOW:
    case ERROR_DISK_FULL:
    case ERROR_INVALID_NAME:
    case ERROR_NEGATIVE_SEEK:
    case ERROR_FILENAME_EXCED_RANGE: return static_cast<APIRET>(err);
    // A create that found the name taken: the board's open fails.
    case WIN32_ERROR_FILE_EXISTS:
    case WIN32_ERROR_ALREADY_EXISTS: return ERROR_OPEN_FAILED;
    case WIN32_ERROR_BAD_PATHNAME:
    case WIN32_ERROR_DIRECTORY:
    case WIN32_ERROR_BAD_NETPATH: return ERROR_PATH_NOT_FOUND;
    case WIN32_ERROR_NOT_READY:
    case WIN32_ERROR_DEV_NOT_EXIST:
    case WIN32_ERROR_NOT_SAME_DEVICE: return ERROR_INVALID_DRIVE;
    case WIN32_ERROR_OUTOFMEMORY:
    case WIN32_ERROR_NO_SYSTEM_RESOURCES: return ERROR_NOT_ENOUGH_MEMORY;
    case WIN32_ERROR_SEEK: return ERROR_NEGATIVE_SEEK;
    case WIN32_ERROR_NOT_LOCKED: return ERROR_LOCK_VIOLATION;
    case WIN32_ERROR_CANT_ACCESS_FILE: return ERROR_ACCESS_DENIED;
    case WIN32_ERROR_DISK_QUOTA_EXCEEDED: return ERROR_DISK_FULL;
    // The limit here is the file's, not the disk's, hence a different code from the quota case
    // above.
    case WIN32_ERROR_FILE_TOO_LARGE: return ERROR_HANDLE_DISK_FULL;
    case WIN32_ERROR_HANDLE_EOF:
        // Open and lock also end as a write fault here, where faultFor would give
        // ERROR_OPEN_FAILED for those two.
        return context == ErrnoContext::read ? ERROR_READ_FAULT : ERROR_WRITE_FAULT;
    default: break;
    }
    // No path through faultFor yields NO_ERROR, so an unlisted failure cannot pass for success.
    return faultFor(context);
}
