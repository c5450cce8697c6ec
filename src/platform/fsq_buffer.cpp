/*
 * Builds and reads the buffer that describes a drive's file system. DosQueryFSAttach checks its
 * arguments, asks driveFileSystemType for the type and hands both to fillFsqBuffer, while
 * fsqBufferFSDName finds the type again from the stored lengths. Writer and reader must agree on
 * the header size and the zero byte after each name.
 */
#include "platform/fsq_buffer.h"

#include <cstring>

#include "util/coding.h"

namespace {

constexpr USHORT FSAT_LOCALDRV = 3;
constexpr ULONG fsqHeaderSize = 8;  // iType, cbName, cbFSDName, cbFSAData

bool isDriveName(const char* deviceName) {
    if (deviceName == nullptr || std::strlen(deviceName) != 2 || deviceName[1] != ':') return false;
    char letter = deviceName[0];
    return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
}

}  // namespace

APIRET DosQueryFSAttach(const char* deviceName, ULONG /*ordinal*/, ULONG infoLevel, UCHAR* buffer,
                        ULONG* bufferLength) {
    if (infoLevel != FSAIL_QUERYNAME || buffer == nullptr || bufferLength == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (!isDriveName(deviceName)) return ERROR_INVALID_DRIVE;
    // Clearing bit 0x20 makes 'c' (0x63) into 'C' (0x43); this holds for letters only, so
    // isDriveName has to come first.
    char letter = static_cast<char>(deviceName[0] & ~0x20);
    std::string type;
    APIRET rc = driveFileSystemType(letter, &type);
    if (rc != NO_ERROR) return rc;
    return fillFsqBuffer(letter, type, buffer, bufferLength);
}

APIRET fillFsqBuffer(char letter, const std::string& type, UCHAR* buffer, ULONG* bufferLength) {
    const char name[3] = {static_cast<char>(letter & ~0x20), ':', '\0'};
    ULONG nameLength = 2;
    ULONG typeLength = static_cast<ULONG>(type.size());
    // For drive C: and type ext4 this is 8 + 2 + 1 + 4 + 1 = 16 bytes.
    ULONG needed = fsqHeaderSize + nameLength + 1 + typeLength + 1;
    // Tested before anything is written, so a refusal leaves the buffer and *bufferLength as they
    // were.
    if (typeLength > 0xFFFF || needed > *bufferLength) return ERROR_BUFFER_OVERFLOW;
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
    if (buffer == nullptr || bufferLength < fsqHeaderSize) return "";
    ULONG nameLength = decodeFixed16(buffer + 2);
    ULONG start = fsqHeaderSize + nameLength + 1;
    // With a two-letter drive name start is 11, and byte 10 must be the zero that ends it.
    if (start >= bufferLength || buffer[start - 1] != 0) return "";
    // The search stays within bufferLength; the result points into the caller's buffer and lives
    // only as long as it.
    const void* zero = std::memchr(buffer + start, 0, bufferLength - start);
    if (zero == nullptr) return "";
    return reinterpret_cast<const char*>(buffer + start);
}
