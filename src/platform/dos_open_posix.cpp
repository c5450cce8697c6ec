// DosOpen and DosPutInPlace: sharing modes as open-file-description locks,
// and new files that appear under their names only whole.
//
// A lock of F_OFD_SETLK belongs to the open, like a board handle: a second
// open in the same process is refused too, closing another descriptor of the
// file does not drop it, and it dies with the process.  It keeps out only
// openers that lock too; see doc/platform.md.
//
// A file DosOpen makes has no name until DosPutInPlace: it is an O_TMPFILE
// file in the directory it belongs to, linked in through /proc/self/fd once
// the caller has written and synced it.  A kill or a power cut before that
// leaves nothing behind.  Where the file system or the host refuses that, the
// file is made under a hidden temporary name (".NAME.tbPID-N"), locked from
// the start; such a temporary can outlive a kill, and the next creation in the
// directory removes the ones that no living opener holds.

#include "platform/dos.h"
#include "platform/errors.h"
#include "platform/file_calls_posix.h"
#include "platform/handles.h"
#include "platform/open_arguments.h"
#include "platform/path_resolve.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <string_view>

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
    std::string pendingName;    // a file made here: the name DosPutInPlace gives it
    std::string temporaryName;  // its hidden name meanwhile, when it has one
    bool unlockWhenNamed = false;
};

// Result of one try: done, failed with rc, or try again from the start
// because the name changed under us; refused: the host cannot make a file
// without a name here, so it gets a temporary one.
enum class Step { done, failed, again, refused };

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
    noteFileCall(FileCallKind::syncDirectory, -1, directory);
    return NO_ERROR;
}

std::string inDirectory(const std::string& directory, std::string_view name) {
    return (directory == "/" ? "" : directory) + "/" + std::string(name);
}

bool allDigits(std::string_view text) {
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// ".NAME.tbPID-N", the hidden name of a file being made; nothing else.
bool isTemporaryName(std::string_view name) {
    std::size_t tb = name.rfind(".tb");
    if (name.size() < 2 || name[0] != '.' || tb == std::string_view::npos || tb < 2)
        return false;
    std::string_view serial = name.substr(tb + 3);
    std::size_t dash = serial.find('-');
    return dash != std::string_view::npos && allDigits(serial.substr(0, dash)) &&
           allDigits(serial.substr(dash + 1));
}

// Removes the temporaries that runs ended by a kill or a power cut left in
// directory.  The opener that makes one holds its lock from before it writes
// until the file has its own name, so a temporary whose lock we get is no
// one's any more.  One that another process holds or that we may not write
// stays.
void removeDeadTemporaries(const std::string& directory) {
    DIR* listing = ::opendir(directory.c_str());
    if (listing == nullptr)
        return;
    while (const dirent* entry = ::readdir(listing)) {
        if (!isTemporaryName(entry->d_name))
            continue;
        std::string path = inDirectory(directory, entry->d_name);
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
        if (fd < 0)
            continue;
        struct stat byHandle;
        if (checkRegular(fd, &byHandle) == NO_ERROR && lockWhole(fd, LockKind::exclusive) == NO_ERROR &&
            stillNamed(byHandle, path) && ::unlink(path.c_str()) == 0)
            noteFileCall(FileCallKind::unlink, fd, path);
        ::close(fd);
    }
    ::closedir(listing);
}

Step openExisting(const OpenRequest& req, Opened* out, APIRET* rc) {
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

// A file with no name in the directory it belongs to.  linkat needs the
// descriptor's entry in /proc (AT_EMPTY_PATH would need a privilege), so a
// host without /proc makes a temporary name instead.
Step createNameless(const OpenRequest& req, Opened* out, APIRET* rc) {
    if (namelessFilesRefused())
        return Step::refused;
    int fd = ::open(directoryOf(req.path).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0) {
        int err = errno;
        if (err == EOPNOTSUPP || err == EISDIR || err == EINVAL || err == ENOSYS)
            return Step::refused;
        *rc = apiretFromErrno(err, ErrnoContext::open);
        return Step::failed;
    }
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::access(self.c_str(), F_OK) != 0) {
        ::close(fd);
        return Step::refused;
    }
    *rc = lockWhole(fd, req.lock);
    if (*rc != NO_ERROR) {
        ::close(fd);
        return Step::failed;
    }
    noteFileCall(FileCallKind::create, fd);
    out->fd = fd;
    out->action = FILE_CREATED;
    out->pendingName = req.path;
    return Step::done;
}

// A file under a hidden temporary name, locked before anything is written
// to it.  Named after the file, so that a leftover tells whose it was; cut
// short so that the suffix still fits within a name's length limit.
Step createTemporary(const OpenRequest& req, Opened* out, APIRET* rc) {
    static std::atomic<unsigned> serial{0};
    std::string directory = directoryOf(req.path);
    std::string base = req.path.substr(req.path.find_last_of('/') + 1).substr(0, 200);
    for (int tries = 0; tries < 100; ++tries) {
        std::string temporary = inDirectory(directory, "." + base + ".tb" + std::to_string(::getpid()) +
                                                           "-" + std::to_string(serial++));
        int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            *rc = apiretFromErrno(errno, ErrnoContext::open);
            return Step::failed;
        }
        *rc = lockWhole(fd, req.lock == LockKind::none ? LockKind::exclusive : req.lock);
        // Refused, or gone before we locked it: another run's clean-up took
        // it for a leftover.  Either way a fresh name.
        struct stat byHandle;
        if (*rc == ERROR_SHARING_VIOLATION ||
            (*rc == NO_ERROR && (::fstat(fd, &byHandle) != 0 || !stillNamed(byHandle, temporary)))) {
            ::close(fd);
            continue;
        }
        if (*rc != NO_ERROR) {
            ::unlink(temporary.c_str());
            ::close(fd);
            return Step::failed;
        }
        noteFileCall(FileCallKind::create, fd, temporary);
        out->fd = fd;
        out->action = FILE_CREATED;
        out->pendingName = req.path;
        out->temporaryName = temporary;
        out->unlockWhenNamed = req.lock == LockKind::none;
        return Step::done;
    }
    *rc = ERROR_OPEN_FAILED;
    return Step::failed;
}

Step createPending(const OpenRequest& req, Opened* out, APIRET* rc) {
    removeDeadTemporaries(directoryOf(req.path));
    Step step = createNameless(req, out, rc);
    if (step != Step::refused)
        return step;
    return createTemporary(req, out, rc);
}

// Opens the file where it exists, and makes it where it is missing.  The
// open itself tells which: no look-up of the name beforehand.
Step tryOpen(const OpenRequest& req, Opened* out, APIRET* rc) {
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

// Gives the temporary its name without replacing a file of that name; 0 or
// the errno, EEXIST when the name is taken.  The temporary name is gone after
// success.  A rename first: the one name goes as the other comes, so that
// no power cut leaves both.
int nameTemporary(int fd, const std::string& temporary, const std::string& name) {
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) {
        noteFileCall(FileCallKind::rename, fd, name, 0, nullptr, 0, temporary);
        return 0;
    }
    int err = errno;
    if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP)
        return err;
    // No such rename here (NFS): a hard link, which refuses a taken name too.
    if (::link(temporary.c_str(), name.c_str()) == 0) {
        noteFileCall(FileCallKind::link, fd, name);
        if (::unlink(temporary.c_str()) == 0)
            noteFileCall(FileCallKind::unlink, fd, temporary);
        return 0;
    }
    err = errno;
    if (err != EPERM && err != EOPNOTSUPP && err != ENOSYS && err != EMLINK)
        return err;
    // Neither: a plain rename once the name is seen to be free.  Two openers
    // making the file in the same instant could then both succeed.
    struct stat st;
    if (::lstat(name.c_str(), &st) == 0)
        return EEXIST;
    if (::rename(temporary.c_str(), name.c_str()) != 0)
        return errno;
    noteFileCall(FileCallKind::rename, fd, name, 0, nullptr, 0, temporary);
    return 0;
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
    if (rc == NO_ERROR && opened.action == FILE_CREATED) {
        OpenHandle entry;
        rc = findHandle(handle, &entry);
        entry.pendingName = opened.pendingName;
        entry.temporaryName = opened.temporaryName;
        entry.unlockWhenNamed = opened.unlockWhenNamed;
        if (rc == NO_ERROR)
            rc = updateHandle(handle, entry);
        if (rc != NO_ERROR) {
            int fd = -1;
            releaseHandle(handle, &fd);
        }
    }
    if (rc != NO_ERROR) {
        if (!opened.temporaryName.empty())
            ::unlink(opened.temporaryName.c_str());
        ::close(opened.fd);
        return rc;
    }
    *file = handle;
    *action = opened.action;
    return NO_ERROR;
}

APIRET DosPutInPlace(HFILE file) {
    OpenHandle handle;
    APIRET rc = findHandle(file, &handle);
    if (rc != NO_ERROR)
        return rc;
    if (handle.pendingName.empty())
        return ERROR_INVALID_FUNCTION;
    int err = 0;
    if (handle.temporaryName.empty()) {
        std::string self = "/proc/self/fd/" + std::to_string(handle.fd);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, handle.pendingName.c_str(),
                     AT_SYMLINK_FOLLOW) != 0)
            err = errno;
        else
            noteFileCall(FileCallKind::link, handle.fd, handle.pendingName);
    } else {
        err = nameTemporary(handle.fd, handle.temporaryName, handle.pendingName);
        if (err == 0)
            handle.temporaryName.clear();
    }
    if (err == EEXIST)
        return ERROR_FILE_EXISTS;  // another opener's file has the name; ours stays nameless
    if (err != 0)
        return apiretFromErrno(err, ErrnoContext::other);
    rc = syncDirectory(directoryOf(handle.pendingName));
    if (rc != NO_ERROR) {
        // The name may not survive a power cut: take it back while we still
        // hold the lock, so that no one relies on a file that may vanish.
        if (::unlink(handle.pendingName.c_str()) == 0)
            noteFileCall(FileCallKind::unlink, handle.fd, handle.pendingName);
        updateHandle(file, handle);
        return rc;
    }
    handle.pendingName.clear();
    if (handle.unlockWhenNamed) {
        struct flock unlock {};
        unlock.l_type = F_UNLCK;
        unlock.l_whence = SEEK_SET;
        ::fcntl(handle.fd, F_OFD_SETLK, &unlock);
        handle.unlockWhenNamed = false;
    }
    return updateHandle(file, handle);
}
