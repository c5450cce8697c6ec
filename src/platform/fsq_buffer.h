// DosQueryFSAttach and the FSQBUFFER2 it fills, the same on every host; the
// host tells the file-system type of a drive.
#pragma once

#include <string>

#include "platform/dos.h"

// The host's part: the file-system type of the drive with letter (upper
// case), as its system names it ("ext4", "NTFS", "HPFS").
APIRET driveFileSystemType(char letter, std::string* type);

// Fills buffer for drive letter and file-system type: USHORT iType (3, a
// local drive), cbName, cbFSDName, cbFSAData (0), little-endian, then the
// drive name in capitals and its zero byte, then the type and its zero byte.
// *bufferLength becomes the bytes filled; ERROR_BUFFER_OVERFLOW when they
// would not fit.
APIRET fillFsqBuffer(char letter, const std::string& type, UCHAR* buffer, ULONG* bufferLength);
