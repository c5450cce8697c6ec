// DosOpen on CreateFileW: the board's share modes are the system's own, taken
// in the same call that opens or makes the file, so no other opener ever
// finds a file unguarded.  Beside the share mode a locking open takes a
// byte-range lock (sysLockNodeByte), which nodes in other Wine prefixes, on
// Linux, or behind an SMB server meet too; a file made here is locked before
// it has its name.

#include "platform/dos.h"
#include "platform/errors.h"
#include "platform/file_calls.h"
#include "platform/handles.h"
#include "platform/open_arguments.h"
#include "platform/path_resolve.h"
#include "platform/system_calls_win32.h"
#include "platform/win32_system.h"

namespace {

struct OpenRequest {
    std::string path;   // the host path
    std::wstring name;  // the same as the system takes it
    bool read = false;
    bool write = false;
    unsigned share = 0;
    bool createIfNew = false;
    bool openIfExists = false;
};

APIRET openError(unsigned long err) { return apiretFromWin32(err, ErrnoContext::open); }

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// The directory part of path, with its separator ("" for a bare name).
std::string directoryOf(const std::string& path) {
    std::size_t at = path.size();
    while (at > 0 && !isSeparator(path[at - 1]) && path[at - 1] != ':') --at;
    return path.substr(0, at);
}

// "<directory>.<name>.tb<process>-<serial>": named after the file, so that a
// leftover tells whose it was.
std::string temporaryPrefix(const std::string& path) {
    std::string directory = directoryOf(path);
    return directory + "." + path.substr(directory.size()) + ".tb";
}

bool isTemporaryOf(const std::string& prefix, const std::string& name) {
    if (name.compare(0, prefix.size(), prefix) != 0) return false;
    std::size_t at = prefix.size();
    std::size_t digits = 0;
    while (at < name.size() && name[at] >= '0' && name[at] <= '9') ++at, ++digits;
    if (digits == 0 || at >= name.size() || name[at] != '-') return false;
    std::size_t serial = ++at;
    while (at < name.size() && name[at] >= '0' && name[at] <= '9') ++at;
    return at > serial && at == name.size();
}

// Temporaries that a run which ended before putting its file in place left
// behind.  One still held by a living run is open without delete sharing, so
// the system refuses to delete it, and locked, which a run of another Wine
// prefix or host sees: only the dead runs' files go.
void removeLeftovers(const std::string& path) {
    std::string prefix = temporaryPrefix(path);
    std::wstring wideDirectory = wideName(directoryOf(path));
    std::wstring widePrefix = wideName(prefix.substr(directoryOf(path).size()));
    for (const std::wstring& found : sysFilesStartingWith(wideDirectory, widePrefix)) {
        std::string narrow;
        for (wchar_t c : found) narrow += c < 0x80 ? static_cast<char>(c) : '?';
        if (isTemporaryOf(prefix, narrow) && sysTryNodeLock(found) == 0 &&
            sysDeleteFile(found) == 0)
            noteFileCall(FileCallKind::unlink, -1, narrow);
    }
}

// Makes the file under a temporary name beside it, held with the asked share
// mode (less delete sharing, so that no one renames or removes it meanwhile):
// it gets its own name only in DosPutInPlace, once written whole.
APIRET createNameless(const OpenRequest& req, SysHandle* handle, std::string* temporary) {
    static unsigned serial = 0;
    removeLeftovers(req.path);
    std::string prefix = temporaryPrefix(req.path) + std::to_string(sysProcessId()) + "-";
    for (int tries = 0; tries < 100; ++tries) {
        *temporary = prefix + std::to_string(serial++);
        unsigned long err = sysCreateFile(wideName(*temporary), req.read, req.write,
                                          req.share & ~sysShareDelete, true, handle, true);
        if (err == 0) return NO_ERROR;
        if (err != WIN32_ERROR_FILE_EXISTS && err != WIN32_ERROR_ALREADY_EXISTS)
            return openError(err);
    }
    return ERROR_OPEN_FAILED;
}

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
    return createNameless(req, handle, temporary);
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

APIRET DosOpen(const char* fileName, HFILE* file, ULONG* action, ULONG /*fileSize*/,
               ULONG /*attribute*/, ULONG openFlags, ULONG openMode, void* /*eaop2*/) {
    OpenArguments args;
    APIRET checked = parseOpenArguments(fileName, file, action, openFlags, openMode, &args);
    if (checked != NO_ERROR) return checked;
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

    req.path = hostPath(fileName);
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
    HFILE board = 0;
    rc = registerHandle(fd, args.canRead, args.canWrite, &board);
    if (rc == NO_ERROR && made == FILE_CREATED) {
        // Nameless until DosPutInPlace; a close before that takes it away.
        OpenHandle entry;
        rc = findHandle(board, &entry);
        entry.pendingName = req.path;
        entry.temporaryName = temporary;
        if (rc == NO_ERROR) rc = updateHandle(board, entry);
        if (rc == NO_ERROR) noteFileCall(FileCallKind::create, fd, temporary);
        if (rc != NO_ERROR) {
            int released = -1;
            releaseHandle(board, &released);
        }
    }
    if (rc != NO_ERROR) {
        sysCloseDescriptor(fd);
        if (made == FILE_CREATED) sysDeleteFile(wideName(temporary));
        return rc;
    }
    *file = board;
    *action = made;
    return NO_ERROR;
}

// Written and flushed under its temporary name, the file gets its own name
// as a hard link, never replacing one there: of two nodes that made the file
// at once, even under two Wine servers, the second learns that the first's is
// in place.  The system keeps no directory of its own to sync: a flush of the
// file after the link brings its new name to the disk too (NTFS commits its
// log; under Wine, the kernel's journal), as the POSIX layer syncs the
// directory.  Should that flush fail, the name stays on a file synced whole.
// The temporary name goes at the close.
APIRET DosPutInPlace(HFILE file) {
    OpenHandle handle;
    APIRET rc = findHandle(file, &handle);
    if (rc != NO_ERROR) return rc;
    if (handle.pendingName.empty()) return ERROR_INVALID_FUNCTION;
    SysHandle h = sysHandleOf(handle.fd);
    unsigned long err = win32Calls.flush(h);
    if (err == 0) noteFileCall(FileCallKind::sync, handle.fd);
    if (err == 0)
        err = sysLinkNewName(wideName(handle.temporaryName), wideName(handle.pendingName));
    if (err == 0) sysRemoveNameAtClose(h);  // a name left over goes with the leftovers
    if (err == WIN32_ERROR_ALREADY_EXISTS || err == WIN32_ERROR_FILE_EXISTS)
        return ERROR_FILE_EXISTS;
    if (err != 0) return apiretFromWin32(err, ErrnoContext::write);
    noteFileCall(FileCallKind::link, handle.fd, handle.pendingName);
    err = win32Calls.flush(h);
    if (err != 0) return apiretFromWin32(err, ErrnoContext::write);
    noteFileCall(FileCallKind::syncDirectory, -1, directoryOf(handle.pendingName));
    // Noted where it is settled: the close takes it, and nothing syncs that.
    noteFileCall(FileCallKind::unlink, handle.fd, handle.temporaryName);
    handle.pendingName.clear();
    handle.temporaryName.clear();
    return updateHandle(file, handle);
}
