// The POSIX part of DosOpen (dos_open.cpp): sharing modes as open-file-description locks.
//
// A lock of F_OFD_SETLK belongs to the open, like a board handle: a second
// open in the same process is refused too, closing another descriptor of the
// file does not drop it, and it dies with the process.  It keeps out only
// openers that lock too; see doc/platform.md.  A missing file is made by
// dos_create_posix.cpp, and has no name until the caller puts it in place.

#include "platform/dos.h"
#include "platform/dos_host.h"
#include "platform/errors.h"
#include "platform/file_calls.h"
#include "platform/open_arguments.h"
#include "platform/open_posix.h"
#include "platform/system_calls_posix.h"
#include "platform/temp_name.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace posixopen {

std::string directoryOf(const std::string& path) {
    std::size_t at = lastPartAt(path);
    if (at == 0) return ".";
    if (at == 1) return "/";
    return path.substr(0, at - 1);
}

std::string temporaryBeside(const std::string& path, unsigned long serial) {
    std::string directory = directoryOf(path);
    return (directory == "/" ? "" : directory) + "/" +
           temporaryName(lastPart(path), static_cast<unsigned long>(::getpid()), serial);
}

APIRET lockWhole(int fd, LockKind kind) {
    if (kind == LockKind::none) return NO_ERROR;
    struct flock lock {};
    lock.l_type = kind == LockKind::exclusive ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // to the end, however far the file grows
    lock.l_pid = 0;  // required for open-file-description locks
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return NO_ERROR;
    return apiretFromErrno(errno, ErrnoContext::lock);
}

// Files are opened non-blocking, so that a FIFO under the name cannot stall
// the open; the flag stays, since reads and writes of a regular file ignore it.
APIRET checkRegular(int fd, struct stat* st) {
    if (::fstat(fd, st) != 0) return apiretFromErrno(errno, ErrnoContext::open);
    if (!S_ISREG(st->st_mode)) return ERROR_ACCESS_DENIED;
    return NO_ERROR;
}

// True when the open file (byHandle, its fstat: a descriptor stays the file
// it was opened on) is still the file that path names: between our open and
// our lock the file may have been removed or replaced, and then the lock
// guards nothing.
bool stillNamed(const struct stat& byHandle, const std::string& path, struct stat* byNameOut) {
    struct stat byName;
    if (::stat(path.c_str(), &byName) != 0) return false;
    if (byNameOut != nullptr) *byNameOut = byName;
    return byHandle.st_dev == byName.st_dev && byHandle.st_ino == byName.st_ino;
}

// Makes the name durable; a directory that cannot be synced at all (EINVAL)
// is taken as it is.
APIRET syncDirectory(const std::string& directory) {
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return apiretFromErrno(errno, ErrnoContext::write);
    int rc = posixCalls.fsync(fd);
    int err = errno;
    ::close(fd);
    if (rc != 0 && err != EINVAL) return apiretFromErrno(err, ErrnoContext::write);
    noteFileCall(FileCallKind::syncDirectory, -1, directory);
    return NO_ERROR;
}

// The kernel's SMB client takes a rename that must not replace for one that
// may: once the name looks free to it, it asks the server to replace, and a
// file another machine named meanwhile is gone with its sessions.  Its hard
// link the server refuses itself.
bool renameMayReplace(int fd) {
    constexpr long kCifsMagic = 0xFF534D42;  // SMB 1
    constexpr long kSmb2Magic = 0xFE534D42;  // SMB 2 and 3
    struct statfs fs {};
    if (posixCalls.fstatfs(fd, &fs) != 0) return false;
    const long type = static_cast<long>(fs.f_type);
    return type == kCifsMagic || type == kSmb2Magic;
}

}  // namespace posixopen

namespace {

using namespace posixopen;

Step openExisting(const OpenRequest& req, HostOpened* out, APIRET* rc) {
    int fd = ::open(req.path.c_str(), req.accessFlags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT && req.createIfNew) {
            *rc = ERROR_FILE_NOT_FOUND;
            return Step::again;  // missing: make it
        }
        *rc = apiretFromErrno(errno, ErrnoContext::open);
        return Step::failed;
    }
    struct stat byHandle;
    *rc = checkRegular(fd, &byHandle);
    if (*rc == NO_ERROR) *rc = lockWhole(fd, req.lock);
    if (*rc != NO_ERROR) {
        ::close(fd);
        return Step::failed;
    }
    // The size for seekToOpenedEnd: taken after the lock where there is one.
    struct stat byName = byHandle;
    if (req.lock != LockKind::none && !stillNamed(byHandle, req.path, &byName)) {
        ::close(fd);
        *rc = ERROR_SHARING_VIOLATION;
        return Step::again;
    }
    out->fd = fd;
    out->action = FILE_EXISTED;
    out->sizeKnown = byName.st_size >= 0;
    out->size = static_cast<std::uint64_t>(byName.st_size);
    return Step::done;
}

// Opens the file where it exists, and makes it where it is missing.  The
// open itself tells which: no look-up of the name beforehand.
Step tryOpen(const OpenRequest& req, HostOpened* out, APIRET* rc) {
    if (req.openIfExists) {
        Step step = openExisting(req, out, rc);
        if (step != Step::again || *rc != ERROR_FILE_NOT_FOUND)
            return step;  // opened, refused, or gone under us: start again
    } else {
        // Only for a new file: the name is tested again when it is put in place.
        struct stat st;
        if (::lstat(req.path.c_str(), &st) == 0) {
            *rc = ERROR_OPEN_FAILED;
            return Step::failed;
        }
    }
    return createPending(req, out, rc);
}

}  // namespace

APIRET openOnHost(const std::string& path, const OpenArguments& args, HostOpened* opened) {
    OpenRequest req;
    req.openIfExists = args.openIfExists;
    req.createIfNew = args.createIfNew;
    req.lock = args.share == ShareMode::denyNone    ? LockKind::none
               : args.share == ShareMode::denyWrite ? LockKind::shared
                                                    : LockKind::exclusive;
    // A shared lock needs a descriptor open for reading, an exclusive one a
    // descriptor open for writing; the handle still allows only what was
    // asked for.
    bool fdRead = args.canRead || req.lock == LockKind::shared;
    bool fdWrite = args.canWrite || req.lock == LockKind::exclusive;
    req.accessFlags = fdRead && fdWrite ? O_RDWR : (fdWrite ? O_WRONLY : O_RDONLY);
    req.path = path;
    req.aside = args.aside;
    if (req.path.empty()) return ERROR_INVALID_NAME;

    APIRET rc = ERROR_SHARING_VIOLATION;
    for (int attempt = 0; attempt < 3; ++attempt) {
        Step step = tryOpen(req, opened, &rc);
        if (step == Step::done) return NO_ERROR;
        if (step == Step::failed) return rc;
    }
    return rc;
}

void discardOnHost(const HostOpened& opened) {
    if (!opened.temporaryName.empty()) posixCalls.unlink(opened.temporaryName.c_str());
    if (opened.underItsName) posixCalls.unlink(opened.pendingName.c_str());
    ::close(opened.fd);
}
