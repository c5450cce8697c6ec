// Waiting, the current drive, and the file-system name of a drive, from the
// volume that holds the drive's directory.

#include "platform/dos.h"
#include "platform/errors.h"
#include "platform/fsq_buffer.h"
#include "platform/lock_reach.h"
#include "platform/path_resolve.h"
#include "platform/system_calls_win32.h"
#include "platform/wait_while_held.h"
#include "platform/win32_system.h"

#include <cstdlib>

namespace {

constexpr ULONG driveC = 3;

// The working directory's drive; C for a directory without one (a share).
char currentDriveLetter() {
    char letter = sysCurrentDriveLetter();
    return letter != 0 ? letter : static_cast<char>('A' + driveC - 1);
}

// The directory that stands for drive letter (upper case): the working directory for the
// current drive, the drive's directory otherwise.
std::string driveRoot(char letter) {
    if (letter == currentDriveLetter()) return ".";
    return driveDirectory(driveDirectoriesFromEnvironment(), letter);
}

APIRET fileSystemTypeOf(const std::string& directory, std::string* type) {
    std::wstring name = wideName(directory);
    if (name.empty()) return ERROR_INVALID_DRIVE;
    unsigned long err = sysFileSystemName(name, type);
    if (err != 0) return apiretFromWin32(err, ErrnoContext::other);
    return type->empty() ? ERROR_INVALID_DRIVE : NO_ERROR;
}

}  // namespace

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

APIRET DosWaitUntilFree(const char* fileName, ULONG milliseconds) {
    if (fileName == nullptr || fileName[0] == '\0') return ERROR_INVALID_NAME;
    std::wstring name = wideName(hostPath(fileName));
    if (name.empty()) return ERROR_INVALID_NAME;
    return waitWhileHeld(
        win32Calls.pauseLength(milliseconds), [&](APIRET* why) { return lookAt(name, why); },
        [](ULONG ms) { sysSleep(ms); });
}

APIRET DosQueryCurrentDisk(ULONG* driveNumber, ULONG* logicalDriveMap) {
    if (driveNumber == nullptr || logicalDriveMap == nullptr) return ERROR_INVALID_PARAMETER;
    *driveNumber = static_cast<ULONG>(currentDriveLetter() - 'A' + 1);
    *logicalDriveMap = static_cast<ULONG>(sysLogicalDrives()) | (1u << (*driveNumber - 1));
    return NO_ERROR;
}

APIRET driveFileSystemType(char letter, std::string* type) {
    return fileSystemTypeOf(driveRoot(letter), type);
}

std::string workingDirectoryLocalOnlyLocks() { return ""; }
