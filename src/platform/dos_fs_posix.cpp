// Waiting, the current drive, and the file-system name of a drive.

#include "platform/dos.h"
#include "platform/errors.h"
#include "platform/fsq_buffer.h"
#include "platform/mountinfo.h"
#include "platform/path_resolve.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

constexpr ULONG driveC = 3;

// Reads until the kernel says the end: a file under /proc has no size to ask
// for, and hands out as many whole lines as fit the buffer, so a buffer of
// some pages takes a mount table in one read.  On the stack: a heap buffer
// this size would cost the run two calls to grow and shrink the heap.
APIRET readWholeFile(const char* path, std::string* text) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return apiretFromErrno(errno, ErrnoContext::open);
    char chunk[16 * 1024];
    APIRET rc = NO_ERROR;
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) rc = ERROR_READ_FAULT;
        if (n <= 0) break;
        text->append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return rc;
}

// The directory that stands for drive letter (upper case): the working directory for the
// current drive, the drive's directory otherwise.
std::string driveRoot(char letter) {
    if (letter == 'A' + static_cast<char>(driveC - 1)) return ".";
    return driveDirectory(driveDirectoriesFromEnvironment(), letter);
}

APIRET fileSystemTypeOf(const std::string& directory, std::string* type) {
    struct stat st;
    if (::stat(directory.c_str(), &st) != 0) return apiretFromErrno(errno, ErrnoContext::other);
    char* real = ::realpath(directory.c_str(), nullptr);
    if (real == nullptr) return apiretFromErrno(errno, ErrnoContext::other);
    std::string realDirectory(real);
    std::free(real);
    std::string mountinfo;
    APIRET rc = readWholeFile("/proc/self/mountinfo", &mountinfo);
    if (rc != NO_ERROR) return rc;
    *type = mountFileSystemType(mountinfo, major(st.st_dev), minor(st.st_dev), realDirectory);
    return type->empty() ? ERROR_INVALID_DRIVE : NO_ERROR;
}

}  // namespace

APIRET DosSleep(ULONG milliseconds) {
    struct timespec remaining;
    remaining.tv_sec = static_cast<time_t>(milliseconds / 1000);
    remaining.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    // A signal cuts the pause short; the rest of it is still owed.
    while (::nanosleep(&remaining, &remaining) != 0) {
        if (errno != EINTR) return apiretFromErrno(errno, ErrnoContext::other);
    }
    return NO_ERROR;
}

APIRET DosQueryCurrentDisk(ULONG* driveNumber, ULONG* logicalDriveMap) {
    if (driveNumber == nullptr || logicalDriveMap == nullptr) return ERROR_INVALID_PARAMETER;
    *driveNumber = driveC;
    *logicalDriveMap = 1u << (driveC - 1);
    return NO_ERROR;
}

APIRET driveFileSystemType(char letter, std::string* type) {
    return fileSystemTypeOf(driveRoot(letter), type);
}
