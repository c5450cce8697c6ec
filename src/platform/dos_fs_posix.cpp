// Waiting, the current drive, and the file-system name of a drive.

#include "platform/dos.h"
#include "platform/errors.h"
#include "platform/mountinfo.h"
#include "platform/path_resolve.h"
#include "record/coding.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

constexpr ULONG driveC = 3;
constexpr USHORT FSAT_LOCALDRV = 3;
constexpr ULONG fsqHeaderSize = 8;  // iType, cbName, cbFSDName, cbFSAData

APIRET readWholeFile(const char* path, std::string* text) {
    std::FILE* f = std::fopen(path, "re");
    if (f == nullptr)
        return apiretFromErrno(errno, ErrnoContext::open);
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        text->append(chunk, n);
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    return failed ? ERROR_READ_FAULT : NO_ERROR;
}

// The directory that stands for drive letter: the working directory for the
// current drive, the drive's directory otherwise.
std::string driveRoot(char letter) {
    char upper = static_cast<char>(letter & ~0x20);
    if (upper == 'A' + static_cast<char>(driveC - 1))
        return ".";
    return driveDirectory(driveDirectoriesFromEnvironment(), upper);
}

APIRET fileSystemTypeOf(const std::string& directory, std::string* type) {
    struct stat st;
    if (::stat(directory.c_str(), &st) != 0)
        return apiretFromErrno(errno, ErrnoContext::other);
    char* real = ::realpath(directory.c_str(), nullptr);
    if (real == nullptr)
        return apiretFromErrno(errno, ErrnoContext::other);
    std::string realDirectory(real);
    std::free(real);
    std::string mountinfo;
    APIRET rc = readWholeFile("/proc/self/mountinfo", &mountinfo);
    if (rc != NO_ERROR)
        return rc;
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
        if (errno != EINTR)
            return apiretFromErrno(errno, ErrnoContext::other);
    }
    return NO_ERROR;
}

APIRET DosQueryCurrentDisk(ULONG* driveNumber, ULONG* logicalDriveMap) {
    if (driveNumber == nullptr || logicalDriveMap == nullptr)
        return ERROR_INVALID_PARAMETER;
    *driveNumber = driveC;
    *logicalDriveMap = 1u << (driveC - 1);
    return NO_ERROR;
}

APIRET DosQueryFSAttach(const char* deviceName, ULONG /*ordinal*/, ULONG infoLevel,
                        UCHAR* buffer, ULONG* bufferLength) {
    if (infoLevel != FSAIL_QUERYNAME || buffer == nullptr || bufferLength == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (deviceName == nullptr || std::strlen(deviceName) != 2 || deviceName[1] != ':')
        return ERROR_INVALID_DRIVE;
    char letter = deviceName[0];
    if (!((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z')))
        return ERROR_INVALID_DRIVE;

    std::string type;
    APIRET rc = fileSystemTypeOf(driveRoot(letter), &type);
    if (rc != NO_ERROR)
        return rc;

    const char name[3] = {static_cast<char>(letter & ~0x20), ':', '\0'};
    ULONG nameLength = 2;
    ULONG typeLength = static_cast<ULONG>(type.size());
    ULONG needed = fsqHeaderSize + nameLength + 1 + typeLength + 1;
    if (typeLength > 0xFFFF || needed > *bufferLength)
        return ERROR_BUFFER_OVERFLOW;
    encodeFixed16(buffer + 0, FSAT_LOCALDRV);
    encodeFixed16(buffer + 2, static_cast<USHORT>(nameLength));
    encodeFixed16(buffer + 4, static_cast<USHORT>(typeLength));
    encodeFixed16(buffer + 6, 0);  // no file-system data
    std::memcpy(buffer + fsqHeaderSize, name, nameLength + 1);
    std::memcpy(buffer + fsqHeaderSize + nameLength + 1, type.c_str(), typeLength + 1);
    *bufferLength = needed;
    return NO_ERROR;
}

const char* fsqBufferFSDName(const UCHAR* buffer, ULONG bufferLength) {
    if (buffer == nullptr || bufferLength < fsqHeaderSize)
        return "";
    ULONG nameLength = decodeFixed16(buffer + 2);
    ULONG start = fsqHeaderSize + nameLength + 1;
    if (start >= bufferLength || buffer[start - 1] != 0)
        return "";
    const void* zero = std::memchr(buffer + start, 0, bufferLength - start);
    if (zero == nullptr)
        return "";
    return reinterpret_cast<const char*>(buffer + start);
}
