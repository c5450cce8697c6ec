// The handles DosOpen gives out: a descriptor and what the opener asked to do
// with it.  A handle that DosOpen did not give out (or that DosClose took
// back) is ERROR_INVALID_HANDLE, so a stray number never closes or writes
// standard input or output.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos.h"

// On POSIX the file position is kept here, not in the descriptor: reads and
// writes go to it with pread and pwrite, so that moving it costs no call.
struct OpenHandle {
    int fd = -1;
    bool canRead = false;
    bool canWrite = false;
    std::uint64_t position = 0;
    // A file DosOpen made and DosPutInPlace has not yet named: the host path
    // it is to have.  Empty once the file has its name (or for a file that
    // existed).
    std::string pendingName;
    // Where such a file lies meanwhile, when the file system gave it a hidden
    // temporary name; empty for a file with no name at all.
    std::string temporaryName;
    // The temporary was locked only so that no clean-up takes it for a
    // leftover: the lock goes once the file has its name.
    bool unlockWhenNamed = false;
    // Made under pendingName itself, exclusively, where a finished temporary
    // could get its name only by replacing another's: filled in place, and
    // removed if closed before DosPutInPlace.
    bool underItsName = false;
    // The file's size as DosOpen found it: POSIX's type check (fstat) of a
    // file opened without a lock, the same-file check (stat of the name,
    // after the lock) of a locked one, when no opener that locks can change
    // it.  Forgotten once the handle writes or resizes the file; never
    // known on Windows, whose file position is the system's.
    bool openedSizeKnown = false;
    std::uint64_t openedSize = 0;
};

// Records fd; *handle is the number to give the caller.
APIRET registerHandle(int fd, bool canRead, bool canWrite, HFILE* handle);

// The entry for handle, or ERROR_INVALID_HANDLE.
APIRET findHandle(HFILE handle, OpenHandle* entry);

// Replaces the entry of a handle given out before (same descriptor).
APIRET updateHandle(HFILE handle, const OpenHandle& entry);

// Moves the handle's file position.
APIRET setHandlePosition(HFILE handle, std::uint64_t position);

// The handle writes or resizes its file: the size its open found is gone.
APIRET forgetOpenedSize(HFILE handle);

// Forgets handle and gives back its descriptor for closing.
APIRET releaseHandle(HFILE handle, int* fd);

// What a read or a write checks before it touches the file: a handle we gave
// out, opened for this kind of transfer, and somewhere to say how much
// moved (*actual is set to 0).  *entry is the handle's entry.
APIRET startTransfer(HFILE handle, const void* buffer, ULONG count, ULONG* actual, bool writing,
                     OpenHandle* entry);
