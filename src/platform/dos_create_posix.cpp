// New files that appear under their names only whole (doc/platform.md).
//
// A file DosOpen makes has no name until DosPutInPlace: it is an O_TMPFILE
// file in the directory it belongs to, linked in through /proc/self/fd once
// the caller has written and synced it.  A kill or a power cut before that
// leaves nothing behind.  Where the file system or the host refuses that, the
// file is made under a hidden temporary name (".NAME.tbPID-N", temp_name.h), locked from
// the start; such a temporary can outlive a kill, and the next creation of
// NAME removes the ones that no living opener holds and that are old enough
// to be no run's.  Where a finished temporary could get its name only by
// replacing whatever has it (no rename that refuses a taken name, no hard
// links, or neither allowed for an open file), the file is made under its
// own name at once, exclusively and empty, and filled in place; except a
// file made aside (open_arguments.h), which its caller puts in place itself.

#include "platform/dos.h"
#include "platform/errors.h"
#include "platform/file_calls.h"
#include "platform/handles.h"
#include "platform/open_posix.h"
#include "platform/system_calls_posix.h"
#include "platform/temp_name.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <string>
#include <string_view>

namespace {

using namespace posixopen;

std::string inDirectory(const std::string& directory, std::string_view name) {
    return (directory == "/" ? "" : directory) + "/" + std::string(name);
}

// Removes a temporary and closes its descriptor.  A file system that will
// not remove an open file (an SMB share) gets the removal after the close.
void removeAndClose(int fd, const std::string& path) {
    bool removed = posixCalls.unlink(path.c_str()) == 0;
    bool gone = removed || errno == ENOENT;
    if (removed) noteFileCall(FileCallKind::unlink, fd, path);
    noteFileCall(FileCallKind::close, fd);
    ::close(fd);
    if (!gone && posixCalls.unlink(path.c_str()) == 0) noteFileCall(FileCallKind::unlink, -1, path);
}

// Removes the temporaries of fileName in directory that runs ended by a kill or
// a power cut left.  The opener that makes one holds its lock from before it
// writes until the file has its own name, so a temporary whose lock we get,
// and that is old enough, is no one's any more.  One that another process
// holds, a young one, one we may not write, and every name of another form
// (another file's temporaries included) stay.
void removeDeadTemporaries(const std::string& directory, const std::string& fileName) {
    DIR* listing = ::opendir(directory.c_str());
    if (listing == nullptr) return;
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(listing)) {
        if (!isTemporaryOf(entry->d_name, fileName)) continue;
        std::string path = inDirectory(directory, entry->d_name);
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
        if (fd < 0) continue;
        struct stat byHandle;
        if (checkRegular(fd, &byHandle) == NO_ERROR &&
            oldEnoughForLeftover(byHandle.st_mtime, now) &&
            lockWhole(fd, LockKind::exclusive) == NO_ERROR && stillNamed(byHandle, path)) {
            removeAndClose(fd, path);
            continue;
        }
        ::close(fd);
    }
    ::closedir(listing);
}

// A file with no name in the directory it belongs to.  linkat needs the
// descriptor's entry in /proc (AT_EMPTY_PATH would need a privilege), so a
// host without /proc makes a temporary name instead.
Step createNameless(const OpenRequest& req, HostOpened* out, APIRET* rc) {
    if (namelessFilesRefused()) return Step::refused;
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

// A fresh hidden name for a file being made as path.
std::string temporaryPath(const std::string& path) {
    static std::atomic<unsigned> serial{0};
    return temporaryBeside(path, serial++);
}

// A file under a hidden temporary name, locked before anything is written
// to it.
Step createTemporary(const OpenRequest& req, HostOpened* out, APIRET* rc) {
    for (int tries = 0; tries < 100; ++tries) {
        std::string temporary = temporaryPath(req.path);
        int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            *rc = apiretFromErrno(errno, ErrnoContext::open);
            return Step::failed;
        }
        *rc = lockWhole(fd, req.lock == LockKind::none ? LockKind::exclusive : req.lock);
        // Refused, or gone before we locked it: another run's clean-up took
        // it for a leftover.  Either way a fresh name.
        struct stat byHandle;
        if (*rc == ERROR_SHARING_VIOLATION ||
            (*rc == NO_ERROR &&
             (::fstat(fd, &byHandle) != 0 || !stillNamed(byHandle, temporary)))) {
            ::close(fd);
            continue;
        }
        if (*rc != NO_ERROR) {
            removeAndClose(fd, temporary);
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

// True when the temporary of out can be given a name later without
// replacing a file that has it: tried on the temporary itself, open as it
// is, by a rename that refuses a taken name to a fresh temporary name, or
// else by a hard link, taken back at once.
bool namesWithoutReplacing(HostOpened* out) {
    if (renamingRefused()) return false;
    const std::string probe = temporaryPath(out->pendingName);
    if (posixCalls.renameat2(AT_FDCWD, out->temporaryName.c_str(), AT_FDCWD, probe.c_str(),
                             RENAME_NOREPLACE) == 0) {
        noteFileCall(FileCallKind::rename, out->fd, probe, 0, nullptr, 0, out->temporaryName);
        out->temporaryName = probe;
        return true;
    }
    if (posixCalls.link(out->temporaryName.c_str(), probe.c_str()) != 0) return false;
    noteFileCall(FileCallKind::link, out->fd, probe);
    if (posixCalls.unlink(probe.c_str()) == 0) noteFileCall(FileCallKind::unlink, out->fd, probe);
    return true;
}

// The file made under its own name, exclusively, and locked before anything
// is written to it.  Until the caller has filled it, it is empty, or holds
// what it has written so far; another opener that comes between the making
// and the lock finds it empty and may fill it itself, so that a file found
// not empty once locked is taken as one that existed.
Step createUnderItsName(const OpenRequest& req, HostOpened* out, APIRET* rc) {
    int fd = ::open(req.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        if (errno == EEXIST) {
            *rc = ERROR_SHARING_VIOLATION;
            return Step::again;  // another opener made it first: open theirs
        }
        *rc = apiretFromErrno(errno, ErrnoContext::open);
        return Step::failed;
    }
    noteFileCall(FileCallKind::create, fd, req.path);
    *rc = lockWhole(fd, req.lock == LockKind::none ? LockKind::exclusive : req.lock);
    struct stat byHandle;
    if (*rc == ERROR_SHARING_VIOLATION ||
        (*rc == NO_ERROR && (::fstat(fd, &byHandle) != 0 || byHandle.st_size != 0 ||
                             !stillNamed(byHandle, req.path)))) {
        noteFileCall(FileCallKind::close, fd);
        ::close(fd);
        *rc = ERROR_SHARING_VIOLATION;
        return Step::again;
    }
    if (*rc != NO_ERROR) {
        removeAndClose(fd, req.path);  // empty, and no opener can lock it either
        return Step::failed;
    }
    out->fd = fd;
    out->action = FILE_CREATED;
    out->pendingName = req.path;
    out->underItsName = true;
    out->unlockWhenNamed = req.lock == LockKind::none;
    return Step::done;
}

}  // namespace

Step posixopen::createPending(const OpenRequest& req, HostOpened* out, APIRET* rc) {
    removeDeadTemporaries(directoryOf(req.path), lastPart(req.path));
    Step step = createNameless(req, out, rc);
    if (step != Step::refused) return step;
    step = createTemporary(req, out, rc);
    // A file made aside is put in place by its caller, by a rename.
    if (step != Step::done || req.aside || namesWithoutReplacing(out)) return step;
    removeAndClose(out->fd, out->temporaryName);
    *out = HostOpened{};
    return createUnderItsName(req, out, rc);
}

namespace {

// Gives the temporary its name without replacing a file of that name; 0 or
// the errno, EEXIST when the name is taken.  The temporary name is gone after
// success.  A rename first: the one name goes as the other comes, so that
// no power cut leaves both.
int nameTemporary(int fd, const std::string& temporary, const std::string& name) {
    const bool mayReplace = posixopen::renameMayReplace(fd);
    if (!mayReplace && posixCalls.renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, name.c_str(),
                                            RENAME_NOREPLACE) == 0) {
        noteFileCall(FileCallKind::rename, fd, name, 0, nullptr, 0, temporary);
        return 0;
    }
    int err = mayReplace ? EINVAL : errno;
    if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP) return err;
    // No such rename here (NFS): a hard link, which refuses a taken name too.
    if (posixCalls.link(temporary.c_str(), name.c_str()) == 0) {
        noteFileCall(FileCallKind::link, fd, name);
        if (posixCalls.unlink(temporary.c_str()) == 0)
            noteFileCall(FileCallKind::unlink, fd, temporary);
        return 0;
    }
    // Neither, though the file system allowed one when the file was made:
    // never a plain rename, which could replace another opener's new file.
    return errno;
}

}  // namespace

APIRET putInPlaceOnHost(HFILE file, OpenHandle& handle) {
    int err = 0;
    if (handle.underItsName) {
        // Made under its name: only the directory is left to sync.
    } else if (handle.temporaryName.empty()) {
        std::string self = "/proc/self/fd/" + std::to_string(handle.fd);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, handle.pendingName.c_str(),
                     AT_SYMLINK_FOLLOW) != 0)
            err = errno;
        else
            noteFileCall(FileCallKind::link, handle.fd, handle.pendingName);
    } else {
        err = nameTemporary(handle.fd, handle.temporaryName, handle.pendingName);
        if (err == 0) handle.temporaryName.clear();
    }
    if (err == EEXIST)
        return ERROR_FILE_EXISTS;  // another opener's file has the name; ours stays nameless
    if (err != 0) return apiretFromErrno(err, ErrnoContext::other);
    APIRET rc = syncDirectory(directoryOf(handle.pendingName));
    if (rc != NO_ERROR) {
        // The name may not survive a power cut: take it back while we still
        // hold the lock, so that no one relies on a file that may vanish.
        if (posixCalls.unlink(handle.pendingName.c_str()) == 0)
            noteFileCall(FileCallKind::unlink, handle.fd, handle.pendingName);
        updateHandle(file, handle);
        return rc;
    }
    handle.pendingName.clear();
    handle.underItsName = false;
    if (handle.unlockWhenNamed) {
        struct flock unlock {};
        unlock.l_type = F_UNLCK;
        unlock.l_whence = SEEK_SET;
        ::fcntl(handle.fd, F_OFD_SETLK, &unlock);
        handle.unlockWhenNamed = false;
    }
    return updateHandle(file, handle);
}
