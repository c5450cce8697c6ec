// DosOpen and DosPutInPlace as every host does them: the arguments, the
// handle table, and what a handle keeps of a file made here; the hosts open
// and make the file (dos_open_posix.cpp, dos_open_win32.cpp).

#include "platform/dos.h"
#include "platform/dos_host.h"
#include "platform/handles.h"
#include "platform/open_arguments.h"
#include "platform/path_resolve.h"

APIRET DosOpen(const char* fileName, HFILE* file, ULONG* action, ULONG /*fileSize*/,
               ULONG /*attribute*/, ULONG openFlags, ULONG openMode, void* /*eaop2*/) {
    OpenArguments args;
    APIRET rc = parseOpenArguments(fileName, file, action, openFlags, openMode, &args);
    if (rc != NO_ERROR) return rc;
    return openWithArguments(fileName, args, file, action);
}

APIRET openWithArguments(const char* fileName, const OpenArguments& args, HFILE* file,
                         ULONG* action) {
    HostOpened opened;
    APIRET rc = openOnHost(hostPath(fileName), args, &opened);
    if (rc != NO_ERROR) return rc;
    HFILE board = 0;
    rc = registerHandle(opened.fd, args.canRead, args.canWrite, &board);
    if (rc == NO_ERROR && opened.action == FILE_CREATED) {
        // Nameless until DosPutInPlace; a close before that takes it away.
        OpenHandle entry;
        rc = findHandle(board, &entry);
        entry.pendingName = opened.pendingName;
        entry.temporaryName = opened.temporaryName;
        entry.unlockWhenNamed = opened.unlockWhenNamed;
        entry.underItsName = opened.underItsName;
        if (rc == NO_ERROR) rc = updateHandle(board, entry);
        if (rc != NO_ERROR) {
            int released = -1;
            releaseHandle(board, &released);
        }
    }
    if (rc == NO_ERROR && opened.sizeKnown) {
        OpenHandle entry;
        rc = findHandle(board, &entry);
        entry.openedSizeKnown = true;
        entry.openedSize = opened.size;
        if (rc == NO_ERROR) rc = updateHandle(board, entry);
        if (rc != NO_ERROR) {
            int released = -1;
            releaseHandle(board, &released);
        }
    }
    if (rc != NO_ERROR) {
        discardOnHost(opened);
        return rc;
    }
    *file = board;
    *action = opened.action;
    return NO_ERROR;
}

APIRET DosPutInPlace(HFILE file) {
    OpenHandle handle;
    APIRET rc = findHandle(file, &handle);
    if (rc != NO_ERROR) return rc;
    if (handle.pendingName.empty()) return ERROR_INVALID_FUNCTION;
    return putInPlaceOnHost(file, handle);
}
