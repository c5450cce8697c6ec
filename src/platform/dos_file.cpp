// The calls on a handle and on a file's name as every host checks them; the
// hosts move, sync, size, close, delete and measure the file
// (dos_file_posix.cpp, dos_file_win32.cpp).

#include "platform/dos.h"
#include "platform/dos_host.h"
#include "platform/handles.h"
#include "platform/path_resolve.h"

#include <cstdint>

namespace {

// What a 32-bit field of the board's calls shows of a 64-bit size or
// position: the low 32 bits, on every host.
ULONG low32(std::uint64_t value) { return static_cast<ULONG>(value & 0xFFFFFFFFu); }

}  // namespace

// Checks handles, names and arguments, then passes the work to the host's functions. Each call on
// a handle first fetches its OpenHandle with findHandle, and a handle that is not found ends the
// call there; the calls by name refuse a null or empty one and translate the rest with hostPath.
// Positions and sizes that come back are 64 bits wide and are cut to 32 only when stored for the
// caller.
APIRET DosSetFilePtr(HFILE file, LONG distance, ULONG method, ULONG* newPosition) {
    OpenHandle handle;
    APIRET rc = findHandle(file, &handle);
    if (rc != NO_ERROR) return rc;
    // The POSIX seekOnHost takes whatever is neither FILE_BEGIN nor FILE_CURRENT as a move from
    // the end, so an unknown method has to stop here.
    if (method != FILE_BEGIN && method != FILE_CURRENT && method != FILE_END)
        return ERROR_INVALID_FUNCTION;
    std::uint64_t at = 0;
    rc = seekOnHost(file, handle, distance, method, &at);
    if (rc != NO_ERROR) return rc;
    if (newPosition != nullptr) *newPosition = low32(at);
    return NO_ERROR;
}

APIRET seekToOpenedEnd(HFILE file, ULONG* newPosition) {
    OpenHandle handle;
    APIRET rc = findHandle(file, &handle);
    if (rc != NO_ERROR) return rc;
    if (!handle.openedSizeKnown) return DosSetFilePtr(file, 0, FILE_END, newPosition);
    rc = setHandlePosition(file, handle.openedSize);
    if (rc == NO_ERROR && newPosition != nullptr) *newPosition = low32(handle.openedSize);
    return rc;
}

APIRET DosResetBuffer(HFILE file) {
    OpenHandle handle;
    APIRET rc = findHandle(file, &handle);
    if (rc != NO_ERROR) return rc;
    return syncOnHost(handle);
}

void startWriteBack(HFILE file, std::uint64_t offset, std::uint64_t count) {
    OpenHandle handle;
    if (findHandle(file, &handle) == NO_ERROR && handle.canWrite)
        startWriteBackOnHost(handle, offset, count);
}

APIRET DosSetFileSize(HFILE file, ULONG size) {
    OpenHandle handle;
    APIRET rc = findHandle(file, &handle);
    if (rc != NO_ERROR) return rc;
    if (!handle.canWrite) return ERROR_ACCESS_DENIED;
    // Dropped before the host call, so that even a failed resize leaves no old size for
    // seekToOpenedEnd to use.
    forgetOpenedSize(file);
    return setSizeOnHost(handle, size);
}

APIRET DosClose(HFILE file) {
    OpenHandle handle;
    APIRET rc = findHandle(file, &handle);
    // The copy in handle outlives the release: closeOnHost still needs its descriptor and the name
    // of any temporary to remove.
    if (rc == NO_ERROR) rc = releaseHandle(file, &handle.fd);
    if (rc != NO_ERROR) return rc;
    return closeOnHost(handle);
}

APIRET DosDelete(const char* fileName) {
    if (fileName == nullptr || fileName[0] == '\0') return ERROR_INVALID_NAME;
    return deleteOnHost(hostPath(fileName));
}

APIRET DosQueryPathInfo(const char* pathName, ULONG infoLevel, FILESTATUS3* info, ULONG infoSize) {
    if (infoLevel != FIL_STANDARD || info == nullptr) return ERROR_INVALID_PARAMETER;
    if (infoSize < sizeof(FILESTATUS3)) return ERROR_BUFFER_OVERFLOW;
    if (pathName == nullptr || pathName[0] == '\0') return ERROR_INVALID_NAME;
    std::uint64_t size = 0;
    std::uint64_t allocated = 0;
    APIRET rc = pathSizeOnHost(hostPath(pathName), &size, &allocated);
    if (rc != NO_ERROR) return rc;
    // A file of 4294967306 bytes shows as 10 here; after a failure above, info is left untouched.
    info->cbFile = low32(size);
    info->cbFileAlloc = low32(allocated);
    info->attrFile = FILE_NORMAL;
    return NO_ERROR;
}
