// The current drive, a drive's file system and the wait for a held file as
// every host checks them; the hosts say which drive is current, what file
// system holds a directory, and how they look at a file
// (dos_fs_posix.cpp, dos_fs_win32.cpp).

#include "platform/dos.h"
#include "platform/dos_host.h"
#include "platform/fsq_buffer.h"
#include "platform/path_resolve.h"

#include <string>

namespace {

// The directory that stands for drive letter (upper case): the working
// directory for the current drive, the drive's directory otherwise.
std::string driveRoot(char letter) {
    if (letter == currentDriveLetter()) return ".";
    return driveDirectory(driveDirectoriesFromEnvironment(), letter);
}

}  // namespace

APIRET DosWaitUntilFree(const char* fileName, ULONG milliseconds) {
    if (fileName == nullptr || fileName[0] == '\0') return ERROR_INVALID_NAME;
    std::string path = hostPath(fileName);
    if (path.empty()) return ERROR_INVALID_NAME;
    return waitUntilFreeOnHost(path, milliseconds);
}

APIRET DosQueryCurrentDisk(ULONG* driveNumber, ULONG* logicalDriveMap) {
    if (driveNumber == nullptr || logicalDriveMap == nullptr) return ERROR_INVALID_PARAMETER;
    *driveNumber = static_cast<ULONG>(currentDriveLetter() - 'A' + 1);
    *logicalDriveMap = otherDrivesOnHost() | (1u << (*driveNumber - 1));
    return NO_ERROR;
}

APIRET driveFileSystemType(char letter, std::string* type) {
    return fileSystemTypeOf(driveRoot(letter), type);
}
