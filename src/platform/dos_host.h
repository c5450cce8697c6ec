// What each host does under the Dos* calls that are written once for both
// (dos_open.cpp, dos_file.cpp, dos_fs.cpp): those check the
// arguments and the handle and keep the handle table; the host files
// (*_posix.cpp, *_win32.cpp) make the system's calls.  Names reach the host
// functions as host paths (after hostPath).
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos.h"
#include "platform/handles.h"
#include "platform/open_arguments.h"

// What the host opened or made for DosOpen, before it has a board handle.
struct HostOpened {
    int fd = -1;
    ULONG action = FILE_EXISTED;
    // For a file made here (FILE_CREATED), what its handle keeps until
    // DosPutInPlace (handles.h).
    std::string pendingName;
    std::string temporaryName;
    bool unlockWhenNamed = false;
    bool underItsName = false;
    // For a file that existed, its size as the open found it, where the
    // host tells it (handles.h).
    bool sizeKnown = false;
    std::uint64_t size = 0;
};

// DosOpen once its arguments are checked: the file opened or made, and a
// handle given for it.
APIRET openWithArguments(const char* fileName, const OpenArguments& args, HFILE* file,
                         ULONG* action);

// Opens or makes the file at path as args ask: locked as the share mode
// says, a regular (disk) file only, a file made here nameless.  On failure
// nothing is left open and nothing made stays.
APIRET openOnHost(const std::string& path, const OpenArguments& args, HostOpened* opened);
// Closes what openOnHost gave, and removes a file it made, when no handle
// could be given for it.
void discardOnHost(const HostOpened& opened);

// DosPutInPlace for a handle whose file has no name yet (pendingName set);
// handle is its entry, to be updated in the table once named.
APIRET putInPlaceOnHost(HFILE file, OpenHandle& handle);

// DosSetFilePtr for a method that is FILE_BEGIN, FILE_CURRENT or FILE_END;
// *at is the new position from the start of the file.
APIRET seekOnHost(HFILE file, const OpenHandle& handle, LONG distance, ULONG method,
                  std::uint64_t* at);
APIRET syncOnHost(const OpenHandle& handle);
// Asks the system to begin writing count bytes from offset to the disk, not
// waiting and promising nothing: a large file made whole then takes less at
// its sync.  Nothing where the host has no such call.
void startWriteBackOnHost(const OpenHandle& handle, std::uint64_t offset, std::uint64_t count);
// The same by handle, for a file open for writing (a bad handle: nothing).
void startWriteBack(HFILE file, std::uint64_t offset, std::uint64_t count);
// For a handle open for writing.
APIRET setSizeOnHost(const OpenHandle& handle, ULONG size);
// After the handle was taken out of the table: its lock, its descriptor,
// and a file made and never put in place.
APIRET closeOnHost(const OpenHandle& handle);
APIRET deleteOnHost(const std::string& path);
// The size of the regular file at path, and what it takes on the disk.
APIRET pathSizeOnHost(const std::string& path, std::uint64_t* size, std::uint64_t* allocated);

// The current drive's letter in capitals.
char currentDriveLetter();
// The drives the host knows of besides the current one, a bit for each
// (bit 0 for A), as DosQueryCurrentDisk reports them.
ULONG otherDrivesOnHost();
// The file-system type of the volume or mount that holds directory.
APIRET fileSystemTypeOf(const std::string& directory, std::string* type);
// DosWaitUntilFree for a host path.
APIRET waitUntilFreeOnHost(const std::string& path, ULONG milliseconds);
