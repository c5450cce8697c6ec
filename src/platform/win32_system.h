// The Win32 calls this layer makes, with plain types: <windows.h> spells
// ULONG, HFILE and the ERROR_ codes its own way, so it is included only in
// win32_system_win32.cpp, and the files that speak the board's names
// (dos.h) reach the system through here.  Every call gives 0 for success or
// the system's error code (GetLastError).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using SysHandle = void*;

// System error codes that the board numbers otherwise or not at all.
constexpr unsigned long WIN32_ERROR_FILE_NOT_FOUND = 2;
constexpr unsigned long WIN32_ERROR_SHARING_VIOLATION = 32;
constexpr unsigned long WIN32_ERROR_LOCK_VIOLATION = 33;
constexpr unsigned long WIN32_ERROR_HANDLE_EOF = 38;
constexpr unsigned long WIN32_ERROR_FILE_EXISTS = 80;
constexpr unsigned long WIN32_ERROR_ALREADY_EXISTS = 183;

// Share modes, as CreateFileW takes them.
constexpr unsigned sysShareRead = 1;
constexpr unsigned sysShareWrite = 2;
constexpr unsigned sysShareDelete = 4;

// name (after hostPath) as UTF-16 through the OEM code page, the board's own
// (437 on these boards).  Empty when it cannot be converted.
std::wstring wideName(const std::string& name);

// CreateFileW of a file (not a directory), OPEN_EXISTING or CREATE_NEW.
// deletable asks for DELETE access too, which renaming through the handle needs.
unsigned long sysCreateFile(const std::wstring& name, bool read, bool write, unsigned share,
                            bool createNew, SysHandle* handle, bool deletable = false);
// Gives the file of handle (opened deletable) the name target in the same
// directory, never replacing a file there (WIN32_ERROR_ALREADY_EXISTS then),
// unless replace asks for the file there to be replaced in the same step.
unsigned long sysRenameOpenFile(SysHandle handle, const std::wstring& target, bool replace = false);
// Gives the file named existing the further name target, never replacing a
// file there (WIN32_ERROR_ALREADY_EXISTS then): a hard link is made or refused
// in one step by every server, where a rename that must not replace is a
// look, then the rename, and two Wine servers can both pass the look.
unsigned long sysLinkNewName(const std::wstring& existing, const std::wstring& target);
// Marks the name the file of handle (opened deletable) was opened by for
// removal at its close; the file stays under its other names.
unsigned long sysRemoveNameAtClose(SysHandle handle);
// The files in directory (ending in a separator, or empty for the working
// directory) whose names start with prefix, each as directory + name.
std::vector<std::wstring> sysFilesStartingWith(const std::wstring& directory,
                                               const std::wstring& prefix);
// GetCurrentProcessId.
unsigned long sysProcessId();
// The byte that a node's lock covers beside its share mode (LockFileEx):
// share modes live in one machine's (or one Wine prefix's) table, while a
// byte-range lock reaches the kernel's record locks under Wine, the server's
// under SMB, and so the lock of a node on any other host.  It lies far past
// the data, so that it never stands in the way of reads and writes.
constexpr std::uint64_t sysNodeLockOffset = 0x40000000;
// LockFileEx of that byte, failing at once (WIN32_ERROR_LOCK_VIOLATION) when
// another opener holds a conflicting lock; shared unless exclusive.
unsigned long sysLockNodeByte(SysHandle handle, bool exclusive);
// UnlockFileEx of that byte: the system drops a closed handle's locks only
// when it gets round to it, so they are let go before the close.
unsigned long sysUnlockNodeByte(SysHandle handle);
// Whether any other opener holds the file at name: opens it for writing,
// sharing everything, and takes and drops the exclusive lock on the node
// byte (Windows has no way to ask without taking).  0 when free;
// WIN32_ERROR_SHARING_VIOLATION for a share mode that keeps writers out,
// WIN32_ERROR_LOCK_VIOLATION for another's lock; any other code when it
// cannot tell.
unsigned long sysTryNodeLock(const std::wstring& name);
// True for a disk file (GetFileType); a console, pipe or device is none.
bool sysIsDiskFile(SysHandle handle);
// GetFileSizeEx: the size of the file open as handle.
unsigned long sysHandleSize(SysHandle handle, std::uint64_t* size);
void sysCloseHandle(SysHandle handle);

// One ReadFile or WriteFile at the file position; *done is what moved.
unsigned long sysRead(SysHandle handle, void* buffer, unsigned long count, unsigned long* done);
unsigned long sysWrite(SysHandle handle, const void* buffer, unsigned long count,
                       unsigned long* done);
// SetFilePointerEx; method 0, 1, 2 from the start, the position, the end.
unsigned long sysSeek(SysHandle handle, std::int64_t distance, int method, std::int64_t* at);
unsigned long sysFlush(SysHandle handle);
// SetEndOfFile at size; the file position stays where it was.
unsigned long sysSetSize(SysHandle handle, std::uint64_t size);

unsigned long sysDeleteFile(const std::wstring& name);
// MoveFileExW replacing an existing file, written through to the disk.
unsigned long sysReplaceFile(const std::wstring& from, const std::wstring& to);
// GetFileAttributesExW: the size, and whether the name is a directory or device.
unsigned long sysFileSize(const std::wstring& name, std::uint64_t* size, bool* notAFile);
// The file-system name of the volume that holds directory
// (GetVolumeInformationByHandleW), in ASCII.
unsigned long sysFileSystemName(const std::wstring& directory, std::string* name);

// What name is, links and reparse points followed: kind 0 missing, 1 a disk
// file, 2 a directory, 3 a character device (NUL, CON), 4 a pipe; with the
// volume's serial number and the file's index for a disk file or directory.
unsigned long sysFileIdentity(const std::wstring& name, int* kind, std::uint64_t* volume,
                              std::uint64_t* index);
// The volume's serial number and the file's index of the file open as
// handle (GetFileInformationByHandle).
unsigned long sysHandleIdentity(SysHandle handle, std::uint64_t* volume, std::uint64_t* index);
// Opens an existing device or pipe for writing, and hands make a write that
// writes bytes to it whole, returning false once a write has failed; closed
// after.  The first failure's code, or 0.
using SysDeviceWrite = std::function<bool(const void* bytes, std::size_t count)>;
unsigned long sysWriteDevice(const std::wstring& name,
                             const std::function<void(const SysDeviceWrite& write)>& make);

void sysSleep(unsigned long milliseconds);
// GetCurrentDirectoryW: the working directory as a whole path.
std::wstring sysCurrentDirectory();
// The letter of the working directory's drive in capitals, 0 for none (a share).
char sysCurrentDriveLetter();
unsigned long sysLogicalDrives();

// Where a node's locks reach (win32_reach_win32.cpp).
// Under Wine, the Unix path of the directory (wine_get_unix_file_name), a
// drive's link in the prefix (dosdevices/x:) replaced by the folder Wine's
// mount manager names for the drive; empty outside Wine.
std::string sysUnixPathUnderWine(const std::wstring& directory);
// Under Wine, the bytes of a file of the machine Wine runs on (a Unix path);
// false outside Wine or when it cannot be read.
bool sysReadUnixFile(const std::string& path, std::string* bytes);
// True for a directory on a network drive (GetDriveTypeW of its root) or a
// share named by its server (\\SERVER\SHARE).
bool sysOnNetworkDrive(const std::wstring& directory);
// Whether the file system of directory keeps two openers' byte-range locks
// apart: a probe file made there (gone when its handles close, also when
// the process is killed), byte 0 locked through one handle and tried through
// a second.  1 when the second lock is granted too (the server takes locks
// and enforces none), 0 when it is refused, -1 when it cannot tell.
int sysSecondLockGranted(const std::wstring& directory);
[[noreturn]] void sysEndProcess(unsigned code);

// Board handles are small numbers like descriptors: the C runtime's table
// gives them out and keeps the system handle (which then belongs to it).
int sysDescriptorFor(SysHandle handle);  // -1 when the table is full
SysHandle sysHandleOf(int fd);
bool sysCloseDescriptor(int fd);
