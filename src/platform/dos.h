// The board's file, wait and file-system calls, provided on POSIX and on
// Windows; on OS/2 they are the system's own.
//
// The rest of Tallyback was written against these calls and relies on exactly
// the results documented here, which hold on both hosts; nothing above this
// layer touches open(2), fcntl(2), CreateFileW or the file system directly.
// What is written once for both hosts lies in dos_open.cpp, dos_file.cpp and
// dos_fs.cpp; how each host keeps the promises is said beside its code
// (*_posix.cpp, *_win32.cpp).  Every name argument is a path in the
// board's own form (C:\PCB\CALLER3) or in the host's form; see
// path_resolve.h for how the former reaches the host.
#pragma once

#if defined(__OS2__)
// OS/2: the toolkit's own declarations, and none of this layer's emulation
// is built (doc/platform.md).  Only the calls the system lacks are the
// layer's, with the meaning documented below.
#define INCL_DOS
#define INCL_DOSERRORS
#include <os2.h>

APIRET DosPutInPlace(HFILE file);
APIRET DosWaitUntilFree(const char* fileName, ULONG milliseconds);
const char* fsqBufferFSDName(const UCHAR* buffer, ULONG bufferLength);
#else

#include <cstdint>

using APIRET = std::uint32_t;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using USHORT = std::uint16_t;
using UCHAR = unsigned char;
using HFILE = std::uint32_t;

// Return codes.
constexpr APIRET NO_ERROR = 0;
constexpr APIRET ERROR_INVALID_FUNCTION = 1;
constexpr APIRET ERROR_FILE_NOT_FOUND = 2;
constexpr APIRET ERROR_PATH_NOT_FOUND = 3;
constexpr APIRET ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr APIRET ERROR_ACCESS_DENIED = 5;
constexpr APIRET ERROR_INVALID_HANDLE = 6;
constexpr APIRET ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr APIRET ERROR_INVALID_DRIVE = 15;
constexpr APIRET ERROR_WRITE_PROTECT = 19;
constexpr APIRET ERROR_WRITE_FAULT = 29;
constexpr APIRET ERROR_READ_FAULT = 30;
constexpr APIRET ERROR_SHARING_VIOLATION = 32;
constexpr APIRET ERROR_LOCK_VIOLATION = 33;
constexpr APIRET ERROR_SHARING_BUFFER_EXCEEDED = 36;
constexpr APIRET ERROR_HANDLE_DISK_FULL = 39;
constexpr APIRET ERROR_NOT_SUPPORTED = 50;
constexpr APIRET ERROR_FILE_EXISTS = 80;
constexpr APIRET ERROR_INVALID_PARAMETER = 87;
constexpr APIRET ERROR_OPEN_FAILED = 110;
constexpr APIRET ERROR_BUFFER_OVERFLOW = 111;
constexpr APIRET ERROR_DISK_FULL = 112;
constexpr APIRET ERROR_INVALID_NAME = 123;
constexpr APIRET ERROR_NEGATIVE_SEEK = 131;
constexpr APIRET ERROR_FILENAME_EXCED_RANGE = 206;

// File attribute.
constexpr ULONG FILE_NORMAL = 0x0000;

// Open flags: what to do when the file exists / does not exist.
constexpr ULONG OPEN_ACTION_FAIL_IF_EXISTS = 0x0000;
constexpr ULONG OPEN_ACTION_OPEN_IF_EXISTS = 0x0001;
constexpr ULONG OPEN_ACTION_REPLACE_IF_EXISTS = 0x0002;
constexpr ULONG OPEN_ACTION_FAIL_IF_NEW = 0x0000;
constexpr ULONG OPEN_ACTION_CREATE_IF_NEW = 0x0010;

// Open mode: access and sharing.
constexpr ULONG OPEN_ACCESS_READONLY = 0x0000;
constexpr ULONG OPEN_ACCESS_WRITEONLY = 0x0001;
constexpr ULONG OPEN_ACCESS_READWRITE = 0x0002;
constexpr ULONG OPEN_SHARE_DENYREADWRITE = 0x0010;
constexpr ULONG OPEN_SHARE_DENYWRITE = 0x0020;
constexpr ULONG OPEN_SHARE_DENYREAD = 0x0030;
constexpr ULONG OPEN_SHARE_DENYNONE = 0x0040;

// Action reported by DosOpen.
constexpr ULONG FILE_EXISTED = 0x0001;
constexpr ULONG FILE_CREATED = 0x0002;
constexpr ULONG FILE_TRUNCATED = 0x0003;

// DosSetFilePtr methods.
constexpr ULONG FILE_BEGIN = 0;
constexpr ULONG FILE_CURRENT = 1;
constexpr ULONG FILE_END = 2;

// Information levels.
constexpr ULONG FSAIL_QUERYNAME = 1;
constexpr ULONG FIL_STANDARD = 1;

// DosQueryPathInfo at FIL_STANDARD.
struct FILESTATUS3 {
    ULONG cbFile = 0;       // size in bytes (low 32 bits for larger files)
    ULONG cbFileAlloc = 0;  // bytes the file takes on the disk, where the host
                            // tells; else the same as cbFile
    ULONG attrFile = 0;
};

// Opens a file.
//  - OPEN_SHARE_DENYNONE holds nothing: others may read, write and delete
//    meanwhile.
//  - OPEN_SHARE_DENYWRITE holds the file shared: refused while a
//    deny-read-write opener holds it, and refuses one meanwhile.
//  - OPEN_SHARE_DENYREADWRITE (and DENYREAD) holds it alone: refused, with
//    ERROR_SHARING_VIOLATION, while any other holding opener (in this or
//    another process, on this host or another node's) holds the file, and
//    refuses every such opener until DosClose.
// Nothing waits: a refused open comes back at once.  The hold of a node of
// either host meets that of the other's (doc/platform.md), and keeps out only
// openers that go through this layer or hold the file the host's own way.
// With OPEN_ACTION_CREATE_IF_NEW a missing file is made and *action is
// FILE_CREATED; an existing one is opened and *action is FILE_EXISTED.  A
// file made here is not under its name yet: no other opener, viewer or later
// run can open it until the caller has written it whole, synced it
// (DosResetBuffer) and called DosPutInPlace.  Closed before that, it is gone,
// and nothing of it is left in the directory (a kill may leave a hidden
// temporary, temp_name.h, which the next making of the file removes).
// Only regular (disk) files are opened; a directory, a device or a pipe is
// refused with ERROR_ACCESS_DENIED.  The file is never truncated, so
// OPEN_ACTION_REPLACE_IF_EXISTS is refused with ERROR_INVALID_PARAMETER.  A
// deny-read-write open of a file the caller may not write can be refused with
// ERROR_ACCESS_DENIED even when only reading was asked for, and a deny-write
// one of a file it may not read; the handle allows only what was asked for.
// On failure *file is left unchanged and the return code is non-zero.
APIRET DosOpen(const char* fileName, HFILE* file, ULONG* action, ULONG fileSize, ULONG attribute,
               ULONG openFlags, ULONG openMode, void* eaop2);

// Reads up to count bytes at the file position, which moves on.  At the end of
// the file it succeeds with fewer bytes, or none (*actual tells).
APIRET DosRead(HFILE file, void* buffer, ULONG count, ULONG* actual);

// Writes count bytes at the file position, which moves on.  Short writes are
// continued; a write that makes no progress is ERROR_DISK_FULL.  A write that
// the process's file-size limit, where the host has one, would cut short is
// refused whole with ERROR_HANDLE_DISK_FULL before any of it is written.
// *actual is what reached the file, also on failure.
APIRET DosWrite(HFILE file, const void* buffer, ULONG count, ULONG* actual);

// Moves the file position by distance from FILE_BEGIN, FILE_CURRENT or
// FILE_END.  A position before the start of the file fails with
// ERROR_NEGATIVE_SEEK and leaves the position where it was.  *newPosition
// (may be null) is the new position from the start of the file, its low 32
// bits for a file past 4 GB; positions are 64 bits wide below.  Any other
// method is ERROR_INVALID_FUNCTION.
APIRET DosSetFilePtr(HFILE file, LONG distance, ULONG method, ULONG* newPosition);

// DosSetFilePtr(file, 0, FILE_END, newPosition) for a file just opened,
// without asking the host again where its open already told the size
// (handles.h: after the lock of a locked file, when no opener that locks
// can change it; at the open of one without, as fresh as a look a moment
// later would be).  Once the handle has written or resized the file, and on
// a host whose open does not tell the size, it asks as DosSetFilePtr does.
APIRET seekToOpenedEnd(HFILE file, ULONG* newPosition);

// Brings the file's data and size to the disk, so that a power cut after it
// keeps them.  For a handle opened for reading only it may do nothing: there
// is nothing of the caller's to bring.  A failure is final: the data may be
// lost, and trying again proves nothing.
APIRET DosResetBuffer(HFILE file);

// Gives a file that DosOpen made (FILE_CREATED) its name, with the content
// written through this handle, and makes the name durable as far as the host
// can, so that the file appears whole or not at all, also across a power cut.  The lock and the
// handle stay.  ERROR_FILE_EXISTS when another opener put a file of that name
// in place first: this one stays nameless, and the caller closes it and opens
// the other's.  On any failure the name is left as it was.
// ERROR_INVALID_FUNCTION for a handle whose file already has its name.
APIRET DosPutInPlace(HFILE file);

// Sets the size of the file: cut short, or grown with zero bytes.  The file
// position stays where it was.  ERROR_ACCESS_DENIED for a handle not opened
// for writing.
APIRET DosSetFileSize(HFILE file, ULONG size);

// Closes the handle, dropping its lock.  A file DosOpen made that has not
// been put in place is thrown away.  A failure means written data may not
// have reached the file.
APIRET DosClose(HFILE file);

// Removes a file by name.  Where the host or the file system will not remove
// a file that another opener has open, it stays, and the return code says why.
APIRET DosDelete(const char* fileName);

// Pauses the thread for the given number of milliseconds.
APIRET DosSleep(ULONG milliseconds);

// Waits while another opener holds the named file's lock (the one a
// deny-read-write or deny-write DosOpen takes, in this or any other process,
// on this host or on another node's), and returns as soon as the file is seen
// free, or once milliseconds have passed.  It takes nothing itself: the
// caller opens the file again, and may still be refused by a faster opener.
// NO_ERROR once seen free; ERROR_SHARING_VIOLATION when still held at the
// end.  Where it cannot look (no such file, no access) it waits the whole
// time, as DosSleep would, and says why.
APIRET DosWaitUntilFree(const char* fileName, ULONG milliseconds);

// The current drive, the one that holds the working directory: *driveNumber
// is 1 for A, 3 for C; C where the host has no drive letters, or the working
// directory has none (a network share).  *logicalDriveMap has a bit for it
// (bit 0 for A) and for every other drive the host knows of.
APIRET DosQueryCurrentDisk(ULONG* driveNumber, ULONG* logicalDriveMap);

// Fills buffer with an FSQBUFFER2 for the drive named "X:" (ordinal 0,
// FSAIL_QUERYNAME): USHORT iType, USHORT cbName, USHORT cbFSDName,
// USHORT cbFSAData (little-endian), then szName and its zero byte, then
// szFSDName and its zero byte, then rgFSAData.  szFSDName names, as the host
// names it ("ext4", "tmpfs", "NTFS", "FAT32"), the file-system type of the
// mount or volume that holds the drive's directory: the working directory
// for the current drive, the directory TALLYBACK_DRIVE_X names for any other
// letter X, else that drive's root (path_resolve.h).  iType is 3
// (local drive), cbFSAData 0, and *bufferLength becomes the bytes filled.
// Non-zero when the drive or its file system cannot be found, or the buffer
// is too small (ERROR_BUFFER_OVERFLOW).
APIRET DosQueryFSAttach(const char* deviceName, ULONG ordinal, ULONG infoLevel, UCHAR* buffer,
                        ULONG* bufferLength);

// szFSDName of an FSQBUFFER2 filled by DosQueryFSAttach: the text after the
// drive name and its zero byte.  Empty when the buffer holds no such text.
const char* fsqBufferFSDName(const UCHAR* buffer, ULONG bufferLength);

// Size of the named file at FIL_STANDARD.  Non-zero for a missing file, a bad
// name, a directory or no access.
APIRET DosQueryPathInfo(const char* pathName, ULONG infoLevel, FILESTATUS3* info, ULONG infoSize);

#endif  // __OS2__
