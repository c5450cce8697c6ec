// The Windows part of DosOpen (dos_open.cpp), on CreateFileW: the board's
// share modes are the system's own, taken in the same call that opens or
// makes the file, so no other opener ever finds a file unguarded.  Beside the share mode a locking
// open takes a byte-range lock (sysLockNodeByte), which nodes in other Wine prefixes, on Linux, or
// behind an SMB server meet too.  A missing file is made by dos_create_win32.cpp, and has its name
// only once the caller puts it in place.

#include "platform/dos.h"
#include "platform/dos_host.h"
#include "platform/errors.h"
#include "platform/open_arguments.h"
#include "platform/open_win32.h"
#include "platform/system_calls_win32.h"
#include "platform/win32_system.h"

namespace win32open {

APIRET openError(unsigned long err) { return apiretFromWin32(err, ErrnoContext::open); }

}  // namespace win32open

namespace {

using namespace win32open;

// Opens where the file exists and makes it nameless where it does not.
APIRET tryOpen(const OpenRequest& req, SysHandle* handle, ULONG* action, std::string* temporary) {
    if (req.openIfExists) {
        unsigned long err = sysCreateFile(req.name, req.read, req.write, req.share, false, handle);
        if (err == 0) {
            *action = FILE_EXISTED;
            return NO_ERROR;
        }
        if (err != WIN32_ERROR_FILE_NOT_FOUND || !req.createIfNew) return openError(err);
    }
    *action = FILE_CREATED;
    return createPending(req, handle, temporary);
}

// The lock that other hosts see: exclusive for deny-read-write (and
// deny-read), shared for deny-write, none for deny-none.  Another host's
// node holding the file is a refusal like any other opener's.
APIRET lockForOthers(SysHandle handle, ShareMode share) {
    if (share == ShareMode::denyNone) return NO_ERROR;
    unsigned long err = sysLockNodeByte(handle, share != ShareMode::denyWrite);
    if (err == 0) return NO_ERROR;
    if (err == WIN32_ERROR_LOCK_VIOLATION) return ERROR_SHARING_VIOLATION;
    return openError(err);  // no lock, no unguarded file
}

}  // namespace

APIRET openOnHost(const std::string& path, const OpenArguments& args, HostOpened* opened) {
    OpenRequest req;
    req.openIfExists = args.openIfExists;
    req.createIfNew = args.createIfNew;
    req.read = args.canRead;
    req.write = args.canWrite;
    // deny-read-write: 0; deny-write: others may read; deny-none: others may
    // read, write and delete, as the board writes its log while we read it.
    if (args.share == ShareMode::denyNone)
        req.share = sysShareRead | sysShareWrite | sysShareDelete;
    else if (args.share == ShareMode::denyWrite)
        req.share = sysShareRead;

    req.path = path;
    req.name = wideName(req.path);
    if (req.name.empty()) return ERROR_INVALID_NAME;

    SysHandle handle = nullptr;
    ULONG made = FILE_EXISTED;
    std::string temporary;
    APIRET rc = tryOpen(req, &handle, &made, &temporary);
    if (rc != NO_ERROR) return rc;
    // Disk files only: a console, a pipe or a device under the name is no file.
    rc = sysIsDiskFile(handle) ? lockForOthers(handle, args.share) : ERROR_ACCESS_DENIED;
    int fd = rc == NO_ERROR ? sysDescriptorFor(handle) : -1;
    if (fd < 0) {
        sysCloseHandle(handle);
        if (made == FILE_CREATED) sysDeleteFile(wideName(temporary));
        return rc == NO_ERROR ? ERROR_TOO_MANY_OPEN_FILES : rc;
    }
    opened->fd = fd;
    opened->action = made;
    if (made == FILE_CREATED) {
        opened->pendingName = req.path;
        opened->temporaryName = temporary;
        noteFileCall(FileCallKind::create, fd, temporary);
    }
    return NO_ERROR;
}

void discardOnHost(const HostOpened& opened) {
    sysCloseDescriptor(opened.fd);
    if (opened.action == FILE_CREATED) sysDeleteFile(wideName(opened.temporaryName));
}
