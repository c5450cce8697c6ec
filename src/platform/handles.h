// The handles DosOpen gives out: a descriptor and what the opener asked to do
// with it.  A handle that DosOpen did not give out (or that DosClose took
// back) is ERROR_INVALID_HANDLE, so a stray number never closes or writes
// standard input or output.
#pragma once

#include <string>

#include "platform/dos.h"

struct OpenHandle {
    int fd = -1;
    bool canRead = false;
    bool canWrite = false;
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
};

// Records entry (entry.fd must be open); *handle is the number to give the
// caller.
APIRET registerHandle(const OpenHandle& entry, HFILE* handle);

// The entry for handle, or ERROR_INVALID_HANDLE.
APIRET findHandle(HFILE handle, OpenHandle* entry);

// Replaces the entry of a handle given out before.
APIRET updateHandle(HFILE handle, const OpenHandle& entry);

// Forgets handle and gives back its entry, for closing.
APIRET releaseHandle(HFILE handle, OpenHandle* entry);
