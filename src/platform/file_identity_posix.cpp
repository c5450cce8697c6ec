/*
 * Looks names up with stat, lstat and readdir, and writes to devices and pipes through a plain
 * descriptor. Names are turned into host paths by hostPath before a system call sees them, and
 * errno becomes a board return code. Both writing calls share one loop: the single-string form
 * passes its bytes as one piece to the form that takes a maker. No state is kept between calls, so
 * an answer holds only for the moment of the look.
 */
#include "platform/file_identity.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/errors.h"
#include "platform/path_parts.h"
#include "platform/path_resolve.h"
#include "platform/system_calls_posix.h"

namespace {

FileKind kindOf(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::regular;
    if (S_ISDIR(mode)) return FileKind::directory;
    if (S_ISCHR(mode)) return FileKind::characterDevice;
    if (S_ISFIFO(mode)) return FileKind::pipe;
    if (S_ISSOCK(mode)) return FileKind::socket;
    if (S_ISBLK(mode)) return FileKind::blockDevice;
    return FileKind::other;
}

}  // namespace

APIRET queryFileIdentity(const char* name, FileIdentity* identity) {
    if (name == nullptr || name[0] == '\0') return ERROR_INVALID_NAME;
    *identity = FileIdentity{};
    struct stat st;
    if (::stat(hostPath(name).c_str(), &st) != 0) {
        // A dangling link, or a name nothing has: nothing to compare.
        if (errno == ENOENT) return NO_ERROR;
        // ENOTDIR lands here: a file standing where a directory should be is an error, not a
        // missing name.
        return apiretFromErrno(errno, ErrnoContext::other);
    }
    identity->kind = kindOf(st.st_mode);
    identity->device = static_cast<std::uint64_t>(st.st_dev);
    identity->file = static_cast<std::uint64_t>(st.st_ino);
    return NO_ERROR;
}

APIRET followLinks(const char* name, std::string* path) {
    if (name == nullptr || name[0] == '\0') return ERROR_INVALID_NAME;
    std::string at = hostPath(name);
    // Forty links can be followed: the 41st look must find something that is no link.
    for (int hops = 0; hops <= 40; ++hops) {
        struct stat st;
        // A failed lstat of any kind ends the walk with NO_ERROR; the caller's own open then meets
        // the error.
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *path = at;
            return NO_ERROR;
        }
        // Some file systems report size 0 for a link, hence the 255.
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        ssize_t n = ::readlink(at.c_str(), target.data(), target.size());
        if (n < 0) return apiretFromErrno(errno, ErrnoContext::other);
        // readlink writes no terminating NUL; its count alone marks the end.
        target.resize(static_cast<std::size_t>(n));
        // A relative link is taken from the link's own directory.
        at = !target.empty() && target[0] == '/' ? target : directoryPart(at) + target;
    }
    return ERROR_PATH_NOT_FOUND;
}

APIRET writeStraightThrough(const char* name, const std::string& bytes) {
    bool made = false;
    return writeStraightThroughMade(
        name, [&](const StraightWrite& write) { return write(bytes); }, &made);
}

APIRET writeStraightThroughMade(const char* name,
                                const std::function<bool(const StraightWrite& write)>& make,
                                bool* made) {
    *made = false;
    // Without O_CREAT, a name that has vanished fails here instead of becoming a regular file.
    int fd = ::open(hostPath(name).c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return apiretFromErrno(errno, ErrnoContext::open);
    APIRET rc = NO_ERROR;
    *made = make([&](std::string_view bytes) {
        std::size_t done = 0;
        // A short write goes on from done: 4 of 10 bytes taken leaves 6 from offset 4. Since rc
        // outlives the piece, nothing is written after a failure.
        while (done < bytes.size() && rc == NO_ERROR) {
            ssize_t n = posixCalls.write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0)
                rc = apiretFromErrno(errno, ErrnoContext::write);
            else if (n == 0)
                rc = ERROR_DISK_FULL;
            else
                done += static_cast<std::size_t>(n);
        }
        return rc == NO_ERROR;
    });
    // An earlier write error outranks one from close.
    if (::close(fd) != 0 && rc == NO_ERROR && errno != EINTR)
        rc = apiretFromErrno(errno, ErrnoContext::write);
    return rc;
}

std::vector<std::string> numberedFiles(const std::string& directory, const std::string& prefix) {
    std::vector<std::string> found;
    std::string where = directory.empty() ? "." : hostPath(directory.c_str());
    DIR* listing = ::opendir(where.c_str());
    if (listing == nullptr) return found;
    while (const dirent* entry = ::readdir(listing)) {
        std::string name = entry->d_name;
        // The prefix alone is skipped, so at least one character is left for the digit test.
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        if (name.find_first_not_of("0123456789", prefix.size()) != std::string::npos) continue;
        // No separator is added: directory must bring its own.
        found.push_back(directory + name);
    }
    ::closedir(listing);
    return found;
}
