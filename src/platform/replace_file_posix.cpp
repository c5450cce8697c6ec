#include "platform/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "platform/dos_host.h"
#include "platform/errors.h"
#include "platform/file_calls.h"
#include "platform/handles.h"
#include "platform/open_posix.h"
#include "platform/path_resolve.h"
#include "platform/system_calls_posix.h"

namespace {

// The old file's owner, group and permission bits on the new file.  The
// owner goes first: a change of owner by anyone but root clears the set-id
// bits, which the permissions then put back where the user may.
void takeOverOwnership(int fd, const struct stat& old, OwnerKept* kept) {
    *kept = OwnerKept::all;
    struct stat now;
    if (::fstat(fd, &now) == 0 && (now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
        ::fchown(fd, old.st_uid, old.st_gid) != 0) {
        *kept = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0 ? OwnerKept::groupOnly
                                                                      : OwnerKept::none;
        // The group may still be right (it was ours), and then only the
        // owner is lost.
        if (*kept == OwnerKept::none && ::fstat(fd, &now) == 0 && now.st_gid == old.st_gid)
            *kept = OwnerKept::groupOnly;
    }
    ::fchmod(fd, old.st_mode & 07777);
}

// Gives a nameless file made for pending a hidden name beside it, for the
// rename: ".PENDING.tbPID-N", as the file would have had where the file
// system refuses nameless files, and as Windows names it.
int nameBeside(int fd, const std::string& pending, std::string* temporary) {
    static std::atomic<unsigned> serial{0};  // files may be put in place from several threads
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int tries = 0; tries < 100; ++tries) {
        *temporary = posixopen::temporaryBeside(pending, serial++);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary->c_str(), AT_SYMLINK_FOLLOW) ==
            0) {
            noteFileCall(FileCallKind::link, fd, *temporary);
            return 0;
        }
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

}  // namespace

APIRET replaceOnHost(HFILE file, OpenHandle& handle, const std::string& to, OwnerKept* kept) {
    *kept = OwnerKept::all;
    struct stat old;
    if (::stat(to.c_str(), &old) == 0 && S_ISREG(old.st_mode))
        takeOverOwnership(handle.fd, old, kept);
    std::string temporary = handle.temporaryName;
    if (temporary.empty()) {
        int err = nameBeside(handle.fd, handle.pendingName, &temporary);
        if (err != 0) return apiretFromErrno(err, ErrnoContext::write);
    }
    if (posixCalls.rename(temporary.c_str(), to.c_str()) != 0) {
        int err = errno;
        if (handle.temporaryName.empty() && posixCalls.unlink(temporary.c_str()) == 0)
            noteFileCall(FileCallKind::unlink, handle.fd, temporary);
        return apiretFromErrno(err, ErrnoContext::write);
    }
    noteFileCall(FileCallKind::rename, handle.fd, to, 0, nullptr, 0, temporary);
    // The new file is in place whether or not the directory could be synced.
    posixopen::syncDirectory(posixopen::directoryOf(to));
    handle.pendingName.clear();
    handle.temporaryName.clear();
    return updateHandle(file, handle);
}

namespace {

// The errors of a file system that has no such call at all.
bool noSuchCall(int err) { return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP; }

// Gives the temporary the name, refusing a taken one: a rename that refuses
// it, or a hard link; where the file system has neither (exFAT through
// FUSE), a plain rename once the name is seen free.  0 or the errno.
int nameTemporaryAsNew(int fd, const std::string& temporary, const std::string& name) {
    const bool mayReplace = posixopen::renameMayReplace(fd);
    if (!mayReplace && posixCalls.renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, name.c_str(),
                                            RENAME_NOREPLACE) == 0) {
        noteFileCall(FileCallKind::rename, fd, name, 0, nullptr, 0, temporary);
        return 0;
    }
    if (!mayReplace && !noSuchCall(errno)) return errno;
    if (posixCalls.link(temporary.c_str(), name.c_str()) == 0) {
        noteFileCall(FileCallKind::link, fd, name);
        if (posixCalls.unlink(temporary.c_str()) == 0)
            noteFileCall(FileCallKind::unlink, fd, temporary);
        return 0;
    }
    if (errno != EPERM && !noSuchCall(errno)) return errno;
    struct stat taken;
    if (::lstat(name.c_str(), &taken) == 0) return EEXIST;
    if (posixCalls.rename(temporary.c_str(), name.c_str()) != 0) return errno;
    noteFileCall(FileCallKind::rename, fd, name, 0, nullptr, 0, temporary);
    return 0;
}

}  // namespace

APIRET placeAsNewOnHost(HFILE file, OpenHandle& handle) {
    // Nameless: the link that names it refuses a taken name.
    if (handle.temporaryName.empty() || handle.underItsName) return putInPlaceOnHost(file, handle);
    int err = nameTemporaryAsNew(handle.fd, handle.temporaryName, handle.pendingName);
    if (err == EEXIST) return ERROR_FILE_EXISTS;
    if (err != 0) return apiretFromErrno(err, ErrnoContext::write);
    handle.temporaryName.clear();
    APIRET rc = posixopen::syncDirectory(posixopen::directoryOf(handle.pendingName));
    if (rc != NO_ERROR) {
        // The name may not survive a power cut: taken back, as DosPutInPlace does.
        if (posixCalls.unlink(handle.pendingName.c_str()) == 0)
            noteFileCall(FileCallKind::unlink, handle.fd, handle.pendingName);
        updateHandle(file, handle);
        return rc;
    }
    handle.pendingName.clear();
    return updateHandle(file, handle);
}
