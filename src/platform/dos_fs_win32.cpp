// Pausing, and the host's part of the wait for a held file, of the current
// drive and of a drive's file-system name (dos_fs.cpp): the volume that
// holds a directory.

#include "platform/dos.h"
#include "platform/dos_host.h"
#include "platform/errors.h"
#include "platform/lock_reach.h"
#include "platform/mountinfo.h"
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

// Where Windows can tell: under Wine, the mount of the machine Wine runs on
// that holds the working directory, as a Linux node judges it; on a network
// drive, the server's answer to a second lock on one byte.  A server that
// grants both locks enforces none, and nodes elsewhere are not kept out.
std::string workingDirectoryLocalOnlyLocks() {
    std::wstring here = sysCurrentDirectory();
    if (here.empty()) return "";
    std::string unixPath = sysUnixPathUnderWine(here);
    std::string mountinfo;
    if (!unixPath.empty() && sysReadUnixFile("/proc/self/mountinfo", &mountinfo)) {
        MountEntry mount = mountHolding(mountinfo, kUnknownDevice, kUnknownDevice, unixPath);
        std::string words = localOnlyLocks(mount.type, mount.options);
        if (!words.empty()) return words;
    }
    if (sysOnNetworkDrive(here) && sysSecondLockGranted(here) == 1)
        return "a network drive whose server enforces no byte-range locks";
    return "";
}
