// DosOpen: sharing modes as open-file-description locks.
//
// A lock of F_OFD_SETLK belongs to the open, like a board handle: a second
// open in the same process is refused too, closing another descriptor of the
// file does not drop it, and it dies with the process.  It keeps out only
// openers that lock too; see doc/platform.md.

#include "platform/dos.h"
#include "platform/errors.h"
#include "platform/handles.h"
#include "platform/open_arguments.h"
#include "platform/path_resolve.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace {

enum class LockKind { none, shared, exclusive };

struct OpenRequest {
    std::string path;
    int accessFlags = O_RDONLY;  // what the descriptor needs, lock included
    LockKind lock = LockKind::none;
    bool createIfNew = false;
    bool openIfExists = false;
};

struct Opened {
    int fd = -1;
    ULONG action = FILE_EXISTED;
};

// Result of one try: done, failed with rc, or try again from the start
// because the name changed under us.
enum class Step { done, failed, again };

std::string directoryOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

APIRET lockWhole(int fd, LockKind kind) {
    if (kind == LockKind::none)
        return NO_ERROR;
    struct flock lock {};
    lock.l_type = kind == LockKind::exclusive ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // to the end, however far the file grows
    lock.l_pid = 0;  // required for open-file-description locks
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0)
        return NO_ERROR;
    return apiretFromErrno(errno, ErrnoContext::lock);
}

// Files are opened non-blocking, so that a FIFO under the name cannot stall
// the open; the flag stays, since reads and writes of a regular file ignore it.
APIRET checkRegular(int fd, struct stat* st) {
    if (::fstat(fd, st) != 0)
        return apiretFromErrno(errno, ErrnoContext::open);
    if (!S_ISREG(st->st_mode))
        return ERROR_ACCESS_DENIED;
    return NO_ERROR;
}

// True when the open file (byHandle, its fstat: a descriptor stays the file
// it was opened on) is still the file that path names: between our open and
// our lock the file may have been removed or replaced, and then the lock
// guards nothing.
bool stillNamed(const struct stat& byHandle, const std::string& path) {
    struct stat byName;
    if (::stat(path.c_str(), &byName) != 0)
        return false;
    return byHandle.st_dev == byName.st_dev && byHandle.st_ino == byName.st_ino;
}

// Makes the name durable; a directory that cannot be synced at all (EINVAL)
// is taken as it is.
APIRET syncDirectory(const std::string& directory) {
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return apiretFromErrno(errno, ErrnoContext::write);
    int rc = ::fsync(fd);
    int err = errno;
    ::close(fd);
    if (rc != 0 && err != EINVAL)
        return apiretFromErrno(err, ErrnoContext::write);
    return NO_ERROR;
}

Step openExisting(const OpenRequest& req, Opened* out, APIRET* rc) {
    int fd = ::open(req.path.c_str(), req.accessFlags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT && req.createIfNew) {
            *rc = ERROR_FILE_NOT_FOUND;
            return Step::again;  // removed meanwhile: make it
        }
        *rc = apiretFromErrno(errno, ErrnoContext::open);
        return Step::failed;
    }
    struct stat byHandle;
    *rc = checkRegular(fd, &byHandle);
    if (*rc == NO_ERROR)
        *rc = lockWhole(fd, req.lock);
    if (*rc != NO_ERROR) {
        ::close(fd);
        return Step::failed;
    }
    if (req.lock != LockKind::none && !stillNamed(byHandle, req.path)) {
        ::close(fd);
        *rc = ERROR_SHARING_VIOLATION;
        return Step::again;
    }
    out->fd = fd;
    out->action = FILE_EXISTED;
    return Step::done;
}

// Makes the file under its own name; O_EXCL decides who made it.  Without a
// lock there is nothing to hide.  With one, this serves a file system without
// hard links, and the file is visible, unlocked and empty for the moment
// between its creation and the lock.  A file made here whose name cannot be
// made durable is taken back.
Step createInPlace(const OpenRequest& req, Opened* out, APIRET* rc) {
    int fd = ::open(req.path.c_str(), req.accessFlags | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        if (errno == EEXIST && req.openIfExists)
            return openExisting(req, out, rc);
        *rc = apiretFromErrno(errno, ErrnoContext::open);
        return Step::failed;
    }
    // Refused the lock: another opener got in first and holds the empty file
    // as one that existed; it is theirs now.
    *rc = lockWhole(fd, req.lock);
    if (*rc != NO_ERROR) {
        ::close(fd);
        return Step::failed;
    }
    *rc = syncDirectory(directoryOf(req.path));
    if (*rc != NO_ERROR) {
        ::unlink(req.path.c_str());
        ::close(fd);
        return Step::failed;
    }
    out->fd = fd;
    out->action = FILE_CREATED;
    return Step::done;
}

// Makes the file under a temporary name, locks it, and only then gives it
// its name: no other opener ever finds it unlocked.  link() fails with EEXIST
// when another opener made it first, and then we open theirs.
Step createLocked(const OpenRequest& req, Opened* out, APIRET* rc) {
    static std::atomic<unsigned> serial{0};
    std::string directory = directoryOf(req.path);
    // Named after the file, so a leftover of a crash tells whose it was; cut
    // short so that the suffix still fits within a name's length limit.
    std::string base = req.path.substr(req.path.find_last_of('/') + 1).substr(0, 200);
    std::string temporary;
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 100; ++tries) {
        temporary = (directory == "/" ? "" : directory) + "/." + base + ".tb" +
                    std::to_string(::getpid()) + "-" + std::to_string(serial++);
        fd = ::open(temporary.c_str(), req.accessFlags | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0 && errno != EEXIST) {
            *rc = apiretFromErrno(errno, ErrnoContext::open);
            return Step::failed;
        }
    }
    if (fd < 0) {
        *rc = ERROR_OPEN_FAILED;
        return Step::failed;
    }
    *rc = lockWhole(fd, req.lock);
    if (*rc != NO_ERROR) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return Step::failed;
    }
    if (::link(temporary.c_str(), req.path.c_str()) != 0) {
        int err = errno;
        ::unlink(temporary.c_str());
        ::close(fd);
        if (err == EEXIST) {
            if (!req.openIfExists) {
                *rc = ERROR_OPEN_FAILED;
                return Step::failed;
            }
            return openExisting(req, out, rc);
        }
        if (err == EPERM || err == EOPNOTSUPP || err == ENOSYS || err == EMLINK || err == EXDEV)
            return createInPlace(req, out, rc);
        *rc = apiretFromErrno(err, ErrnoContext::open);
        return Step::failed;
    }
    ::unlink(temporary.c_str());
    *rc = syncDirectory(directory);
    if (*rc != NO_ERROR) {
        // Not durable: take the name back while we still hold the lock, so
        // that no one relies on a file that may vanish.
        ::unlink(req.path.c_str());
        ::close(fd);
        return Step::failed;
    }
    out->fd = fd;
    out->action = FILE_CREATED;
    return Step::done;
}

// Opens the file where it exists, and makes it where it is missing.  The
// open itself tells which: no look-up of the name beforehand.
Step tryOpen(const OpenRequest& req, Opened* out, APIRET* rc) {
    if (req.openIfExists) {
        Step step = openExisting(req, out, rc);
        if (step != Step::again || *rc != ERROR_FILE_NOT_FOUND)
            return step;  // opened, refused, or gone under us: start again
    }
    if (req.lock == LockKind::none)
        return createInPlace(req, out, rc);
    return createLocked(req, out, rc);
}

}  // namespace

APIRET DosOpen(const char* fileName, HFILE* file, ULONG* action, ULONG /*fileSize*/,
               ULONG /*attribute*/, ULONG openFlags, ULONG openMode, void* /*eaop2*/) {
    OpenArguments args;
    APIRET checked = parseOpenArguments(fileName, file, action, openFlags, openMode, &args);
    if (checked != NO_ERROR)
        return checked;
    OpenRequest req;
    req.openIfExists = args.openIfExists;
    req.createIfNew = args.createIfNew;
    bool canRead = args.canRead;
    bool canWrite = args.canWrite;
    req.lock = args.share == ShareMode::denyNone    ? LockKind::none
               : args.share == ShareMode::denyWrite ? LockKind::shared
                                                    : LockKind::exclusive;
    // A shared lock needs a descriptor open for reading, an exclusive one a
    // descriptor open for writing; the handle still allows only what was
    // asked for.
    bool fdRead = canRead || req.lock == LockKind::shared;
    bool fdWrite = canWrite || req.lock == LockKind::exclusive;
    req.accessFlags = fdRead && fdWrite ? O_RDWR : (fdWrite ? O_WRONLY : O_RDONLY);

    req.path = hostPath(fileName);
    if (req.path.empty())
        return ERROR_INVALID_NAME;

    Opened opened;
    APIRET rc = ERROR_SHARING_VIOLATION;
    for (int attempt = 0; attempt < 3; ++attempt) {
        Step step = tryOpen(req, &opened, &rc);
        if (step == Step::done)
            break;
        if (step == Step::failed)
            return rc;
    }
    if (opened.fd < 0)
        return rc;
    HFILE handle = 0;
    rc = registerHandle(opened.fd, canRead, canWrite, &handle);
    if (rc != NO_ERROR) {
        ::close(opened.fd);
        return rc;
    }
    *file = handle;
    *action = opened.action;
    return NO_ERROR;
}
