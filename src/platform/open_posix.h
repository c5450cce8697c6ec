// What DosOpen and the making of new files share on POSIX: the request, the
// locks, and the checks that a descriptor is still the file at its name.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "platform/dos.h"
#include "platform/dos_host.h"
#include "platform/path_parts.h"

namespace posixopen {

enum class LockKind { none, shared, exclusive };

struct OpenRequest {
    std::string path;
    int accessFlags = O_RDONLY;  // what the descriptor needs, lock included
    LockKind lock = LockKind::none;
    bool createIfNew = false;
    bool openIfExists = false;
    bool aside = false;  // OpenArguments::aside
};

// Result of one try: done, failed with rc, or try again from the start
// because the name changed under us; refused: the host cannot make a file
// without a name here, so it gets a temporary one.
enum class Step { done, failed, again, refused };

// The directory that holds path, as a name to open: "." for a bare name, "/"
// for a file in the root, and no '/' at the end otherwise.
std::string directoryOf(const std::string& path);

// The hidden name of the given serial beside path, for a file being made as
// path: "DIRECTORY/.NAME.tbPID-SERIAL" (temp_name.h).
std::string temporaryBeside(const std::string& path, unsigned long serial);

// An open-file-description lock on the whole file; never waits.
APIRET lockWhole(int fd, LockKind kind);

// fstat into *st; ERROR_ACCESS_DENIED for anything but a regular file.
APIRET checkRegular(int fd, struct stat* st);

// True when the open file (byHandle, its fstat: a descriptor stays the file
// it was opened on) is still the file that path names: between our open and
// our lock the file may have been removed or replaced, and then the lock
// guards nothing.
// *byNameOut (may be null) is the name's stat when it is.
bool stillNamed(const struct stat& byHandle, const std::string& path,
                struct stat* byNameOut = nullptr);

// Makes the directory's entries durable; a directory that cannot be synced
// at all (EINVAL) is taken as it is.
APIRET syncDirectory(const std::string& directory);

// Makes the file of req, which has no name until DosPutInPlace
// (dos_create_posix.cpp).
Step createPending(const OpenRequest& req, HostOpened* out, APIRET* rc);

// True on a file system whose rename that must not replace a taken name
// may replace it all the same (the kernel's SMB client): there a name is
// given by a hard link, which its server refuses for a taken name.
bool renameMayReplace(int fd);

}  // namespace posixopen
