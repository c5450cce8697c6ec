// DosOpen on CreateFileW: the board's share modes are the system's own, taken
// in the same call that opens or makes the file, so no other opener ever
// finds a file unguarded.

#include "platform/dos.h"
#include "platform/errors.h"
#include "platform/handles.h"
#include "platform/open_arguments.h"
#include "platform/path_resolve.h"
#include "platform/win32_system.h"

namespace {

struct OpenRequest {
    std::wstring name;
    bool read = false;
    bool write = false;
    unsigned share = 0;
    bool createIfNew = false;
    bool openIfExists = false;
};

APIRET openError(unsigned long err) { return apiretFromWin32(err, ErrnoContext::open); }

// One try: opens where the file exists and makes it (CREATE_NEW, never
// OPEN_ALWAYS, which can tell two racing openers both that they made it)
// where it does not.  *again when the file came or went between the two.
APIRET tryOpen(const OpenRequest& req, SysHandle* handle, ULONG* action, bool* again) {
    *again = false;
    if (req.openIfExists) {
        unsigned long err =
            sysCreateFile(req.name, req.read, req.write, req.share, false, handle, req.share == 0);
        if (err == 0) {
            *action = FILE_EXISTED;
            return NO_ERROR;
        }
        if (err != WIN32_ERROR_FILE_NOT_FOUND || !req.createIfNew)
            return openError(err);
    }
    unsigned long err =
        sysCreateFile(req.name, req.read, req.write, req.share, true, handle, req.share == 0);
    if (err == 0) {
        *action = FILE_CREATED;
        return NO_ERROR;
    }
    if ((err == WIN32_ERROR_FILE_EXISTS || err == WIN32_ERROR_ALREADY_EXISTS) && req.openIfExists)
        *again = true;  // another opener made it first: open theirs
    return openError(err);
}

}  // namespace

APIRET DosOpen(const char* fileName, HFILE* file, ULONG* action, ULONG /*fileSize*/,
               ULONG /*attribute*/, ULONG openFlags, ULONG openMode, void* /*eaop2*/) {
    OpenArguments args;
    APIRET checked = parseOpenArguments(fileName, file, action, openFlags, openMode, &args);
    if (checked != NO_ERROR)
        return checked;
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

    req.name = wideName(hostPath(fileName));
    if (req.name.empty())
        return ERROR_INVALID_NAME;

    SysHandle handle = nullptr;
    ULONG made = FILE_EXISTED;
    APIRET rc = ERROR_SHARING_VIOLATION;
    for (int attempt = 0; attempt < 3; ++attempt) {
        bool again = false;
        rc = tryOpen(req, &handle, &made, &again);
        if (!again)
            break;
    }
    if (rc != NO_ERROR)
        return rc;
    // Disk files only: a console, a pipe or a device under the name is no file.
    if (!sysIsDiskFile(handle)) {
        sysCloseHandle(handle);
        return ERROR_ACCESS_DENIED;
    }
    int fd = sysDescriptorFor(handle);
    if (fd < 0) {
        sysCloseHandle(handle);
        return ERROR_TOO_MANY_OPEN_FILES;
    }
    HFILE board = 0;
    rc = registerHandle(fd, args.canRead, args.canWrite, &board);
    if (rc != NO_ERROR) {
        sysCloseDescriptor(fd);
        return rc;
    }
    if (req.share == 0)
        rememberHeldFile(fd, req.name);
    *file = board;
    *action = made;
    return NO_ERROR;
}
