#include "platform/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/errors.h"
#include "platform/path_resolve.h"

namespace {

std::string directoryOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

APIRET replaceFile(const char* temporary, const char* target) {
    if (temporary == nullptr || target == nullptr || temporary[0] == '\0' || target[0] == '\0')
        return ERROR_INVALID_NAME;
    std::string from = hostPath(temporary);
    std::string to = hostPath(target);
    struct stat old;
    if (::stat(to.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
        ::chmod(from.c_str(), old.st_mode & 07777) != 0)
        return apiretFromErrno(errno, ErrnoContext::write);
    if (::rename(from.c_str(), to.c_str()) != 0) return apiretFromErrno(errno, ErrnoContext::write);
    int fd = ::open(directoryOf(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        // A directory that cannot be synced (EINVAL) is taken as it is; the
        // new file is in place either way.
        ::fsync(fd);
        ::close(fd);
    }
    return NO_ERROR;
}
