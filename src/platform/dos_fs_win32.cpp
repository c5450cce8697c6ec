// Pausing, and the host's part of the wait for a held file, of the current
// drive and of a drive's file-system name (dos_fs.cpp): the volume that
// holds a directory.

#include "platform/dos.h"
#include "platform/dos_host.h"
#include "platform/errors.h"
#include "platform/lock_reach.h"
#include "platform/system_calls_win32.h"
#include "platform/wait_while_held.h"
#include "platform/win32_system.h"

#include <cstdlib>

namespace {}  // namespace

// The working directory's drive; C for a directory without one (a share).
char currentDriveLetter() {
    char letter = sysCurrentDriveLetter();
    return letter != 0 ? letter : 'C';
}

ULONG otherDrivesOnHost() { return static_cast<ULONG>(sysLogicalDrives()); }

// The volume's own name for its file system ("NTFS", "FAT32", "exFAT").
APIRET fileSystemTypeOf(const std::string& directory, std::string* type) {
    std::wstring name = wideName(directory);
    if (name.empty()) return ERROR_INVALID_DRIVE;
    unsigned long err = win32Calls.fileSystemName(name, type);
    if (err != 0) return apiretFromWin32(err, ErrnoContext::other);
    return type->empty() ? ERROR_INVALID_DRIVE : NO_ERROR;
}

APIRET DosSleep(ULONG milliseconds) {
    sysSleep(win32Calls.pauseLength(milliseconds));
    return NO_ERROR;
}

namespace {

// Whether another opener holds the file: a share mode that keeps writers out
// (a node's or a viewer's, in this Wine prefix or on this machine), or the
// byte-range lock of a node elsewhere.
Seen lookAt(const std::wstring& name, APIRET* why) {
    unsigned long err = sysTryNodeLock(name);
    if (err == 0) return Seen::free;
    if (err == WIN32_ERROR_SHARING_VIOLATION || err == WIN32_ERROR_LOCK_VIOLATION)
        return Seen::held;
    *why = apiretFromWin32(err, ErrnoContext::open);
    return Seen::unknown;
}

}  // namespace

APIRET waitUntilFreeOnHost(const std::string& path, ULONG milliseconds) {
    std::wstring name = wideName(path);
    if (name.empty()) return ERROR_INVALID_NAME;
    return waitWhileHeld(
        win32Calls.pauseLength(milliseconds), [&](APIRET* why) { return lookAt(name, why); },
        [](ULONG ms) { sysSleep(ms); });
}

std::string workingDirectoryLocalOnlyLocks() { return ""; }
