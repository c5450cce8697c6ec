/*
 * Carries out the system calls of the layer with Win32 and turns each outcome into 0 or an error
 * code, which on failure comes from lastError. Handles pass through as plain pointers: the caller
 * opens one, works through it, and then either closes it or hands it to the C runtime's descriptor
 * table, which owns it from then on. The node lock calls share one helper for their byte, so that
 * locking, unlocking and probing agree on the range. Functions that open a handle for their own
 * use close it before they return, and they fetch the error code before that close.
 */
#include "platform/win32_system.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>

// The header repeats these numbers because it cannot include <windows.h>. Both sets are visible
// here, so a number that differs stops the build instead of making callers misread an error.
static_assert(WIN32_ERROR_FILE_NOT_FOUND == ERROR_FILE_NOT_FOUND);
static_assert(WIN32_ERROR_HANDLE_EOF == ERROR_HANDLE_EOF);
static_assert(WIN32_ERROR_FILE_EXISTS == ERROR_FILE_EXISTS);
static_assert(WIN32_ERROR_ALREADY_EXISTS == ERROR_ALREADY_EXISTS);
static_assert(WIN32_ERROR_SHARING_VIOLATION == ERROR_SHARING_VIOLATION &&
              WIN32_ERROR_LOCK_VIOLATION == ERROR_LOCK_VIOLATION);
static_assert(sysShareRead == FILE_SHARE_READ && sysShareWrite == FILE_SHARE_WRITE &&
              sysShareDelete == FILE_SHARE_DELETE);

namespace {

// Call this straight after the call that failed: the code is kept per thread, and a further Win32
// call, even a CloseHandle, may overwrite it.
unsigned long lastError() {
    DWORD err = GetLastError();
    return err == 0 ? ERROR_GEN_FAILURE : err;  // a failure is never success
}

}  // namespace

// The first conversion has no output buffer and only measures; the second fills a string of that
// length. The size is passed explicitly, so no zero byte is counted. An empty name returns early
// because the conversion treats a length of 0 as an error. MB_ERR_INVALID_CHARS makes a byte
// without a mapping fail the whole name, where otherwise a changed name could reach the file
// system.
std::wstring wideName(const std::string& name) {
    if (name.empty()) return {};
    int length = MultiByteToWideChar(CP_OEMCP, MB_ERR_INVALID_CHARS, name.data(),
                                     static_cast<int>(name.size()), nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_OEMCP, MB_ERR_INVALID_CHARS, name.data(), static_cast<int>(name.size()),
                        wide.data(), length);
    return wide;
}

// Leaves *handle untouched on failure, so the caller must look at the code first. With createNew a
// name that is already there fails with WIN32_ERROR_FILE_EXISTS, which makes the creation a test
// and a claim in one step.
unsigned long sysCreateFile(const std::wstring& name, bool read, bool write, unsigned share,
                            bool createNew, SysHandle* handle, bool deletable) {
    DWORD access =
        (read ? GENERIC_READ : 0) | (write ? GENERIC_WRITE : 0) | (deletable ? DELETE : 0);
    HANDLE h = CreateFileW(name.c_str(), access, share, nullptr,
                           createNew ? CREATE_NEW : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return lastError();
    *handle = h;
    return 0;
}

namespace {

// LockFileEx takes its 64-bit offset as two halves in an OVERLAPPED: 0x40000000 gives Offset
// 0x40000000 and OffsetHigh 0. The rest, the event handle included, must be zero.
OVERLAPPED nodeByte() {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(sysNodeLockOffset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(sysNodeLockOffset >> 32);
    return at;
}

}  // namespace

unsigned long sysLockNodeByte(SysHandle handle, bool exclusive) {
    OVERLAPPED at = nodeByte();
    // Without LOCKFILE_FAIL_IMMEDIATELY the call would wait until the other holder lets go. The
    // byte may lie past the end of the file; locking it does not make the file grow.
    DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    return LockFileEx(handle, flags, 0, 1, 0, &at) ? 0 : lastError();
}

unsigned long sysUnlockNodeByte(SysHandle handle) {
    // An unlock must name exactly the range that was locked, so both take it from nodeByte and
    // both give a length of 1.
    OVERLAPPED at = nodeByte();
    return UnlockFileEx(handle, 0, 1, 0, &at) ? 0 : lastError();
}

// The exclusive request conflicts with shared locks as well, so a single reader's lock is enough
// to be noticed. Locks belong to the handle, so a lock this same process holds through another
// handle counts as another's. The answer holds only for the moment of asking.
unsigned long sysTryNodeLock(const std::wstring& name) {
    HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return lastError();
    unsigned long err = sysLockNodeByte(h, true);
    if (err == 0) sysUnlockNodeByte(h);
    CloseHandle(h);
    return err;
}

bool sysIsDiskFile(SysHandle handle) { return GetFileType(handle) == FILE_TYPE_DISK; }

unsigned long sysHandleSize(SysHandle handle, std::uint64_t* size) {
    LARGE_INTEGER n{};
    if (!GetFileSizeEx(handle, &n)) return lastError();
    *size = static_cast<std::uint64_t>(n.QuadPart);
    return 0;
}

void sysCloseHandle(SysHandle handle) { CloseHandle(handle); }

// At the end of a disk file ReadFile succeeds with no bytes, so a return of 0 with *done at 0
// means the end there. *done is set on failure too.
unsigned long sysRead(SysHandle handle, void* buffer, unsigned long count, unsigned long* done) {
    DWORD n = 0;
    BOOL ok = ReadFile(handle, buffer, count, &n, nullptr);
    *done = n;
    return ok ? 0 : lastError();
}

unsigned long sysWrite(SysHandle handle, const void* buffer, unsigned long count,
                       unsigned long* done) {
    DWORD n = 0;
    BOOL ok = WriteFile(handle, buffer, count, &n, nullptr);
    *done = n;
    return ok ? 0 : lastError();
}

unsigned long sysSeek(SysHandle handle, std::int64_t distance, int method, std::int64_t* at) {
    static const DWORD kMethods[3] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
    LARGE_INTEGER move;
    move.QuadPart = distance;
    LARGE_INTEGER now;
    // The remainder wraps larger methods round the table: 4 seeks from the position, as 1 does.
    // *at is written only when the move succeeds.
    if (!SetFilePointerEx(handle, move, &now, kMethods[method % 3])) return lastError();
    *at = now.QuadPart;
    return 0;
}

unsigned long sysFlush(SysHandle handle) { return FlushFileBuffers(handle) ? 0 : lastError(); }

// SetEndOfFile cuts or extends at the file position, so the position is read with a move of zero,
// set to size, and then put back. After shrinking to 100 bytes a position of 500 is still 500,
// beyond the new end.
unsigned long sysSetSize(SysHandle handle, std::uint64_t size) {
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    LARGE_INTEGER was;
    if (!SetFilePointerEx(handle, zero, &was, FILE_CURRENT)) return lastError();
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    unsigned long err = 0;
    if (!SetFilePointerEx(handle, end, nullptr, FILE_BEGIN) || !SetEndOfFile(handle))
        err = lastError();
    // Runs after a failure too, since the position may already have moved. err was taken before,
    // so this call cannot disturb it.
    SetFilePointerEx(handle, was, nullptr, FILE_BEGIN);
    return err;
}

unsigned long sysRenameOpenFile(SysHandle handle, const std::wstring& target, bool replace) {
    // The rename takes the system's own form of a whole path.
    DWORD length = GetFullPathNameW(target.c_str(), 0, nullptr, nullptr);
    if (length == 0) return lastError();
    // The measuring call counts the closing zero and the filling call does not: for C:\A they give
    // 5 and 4. The resize drops that extra character, which would otherwise end up inside the new
    // name.
    std::wstring full(length, L'\0');
    length = GetFullPathNameW(target.c_str(), length, full.data(), nullptr);
    full.resize(length);
    std::wstring ntName = L"\\??\\" + full;
    // FILE_RENAME_INFO ends in a one-character array and the name runs on past it, so the buffer
    // holds the structure plus the whole name. FileNameLength counts bytes, not characters: 10
    // characters are 20.
    std::size_t bytes = sizeof(FILE_RENAME_INFO) + ntName.size() * sizeof(wchar_t);
    std::string buffer(bytes, '\0');
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = replace ? TRUE : FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(ntName.size() * sizeof(wchar_t));
    std::copy(ntName.begin(), ntName.end(), info->FileName);
    if (!SetFileInformationByHandle(handle, FileRenameInfo, info, static_cast<DWORD>(bytes)))
        return lastError();
    return 0;
}

unsigned long sysLinkNewName(const std::wstring& existing, const std::wstring& target) {
    // CreateHardLinkW takes the new name first, the reverse of this function's order. Both names
    // must be on the same volume.
    return CreateHardLinkW(target.c_str(), existing.c_str(), nullptr) ? 0 : lastError();
}

unsigned long sysRemoveNameAtClose(SysHandle handle) {
    FILE_DISPOSITION_INFO info = {};
    info.DeleteFile = TRUE;
    return SetFileInformationByHandle(handle, FileDispositionInfo, &info, sizeof info)
               ? 0
               : lastError();
}

// The names come in the order the file system gives them, unsorted. An empty list means either
// that nothing matched or that the search could not start.
std::vector<std::wstring> sysFilesStartingWith(const std::wstring& directory,
                                               const std::wstring& prefix) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((directory + prefix + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    // FindFirstFileW has already delivered the first match, so the body must run before
    // FindNextFileW overwrites found.
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(directory + found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

unsigned long sysProcessId() { return GetCurrentProcessId(); }

unsigned long sysDeleteFile(const std::wstring& name) {
    return DeleteFileW(name.c_str()) ? 0 : lastError();
}

unsigned long sysReplaceFile(const std::wstring& from, const std::wstring& to) {
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy,
    // which could be seen half done.
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 0
               : lastError();
}

// Asks by name without opening a handle. The high half is widened before the shift, since shifting
// a 32-bit value by 32 is undefined; a high half of 1 and a low half of 0 make 4294967296 bytes.
unsigned long sysFileSize(const std::wstring& name, std::uint64_t* size, bool* notAFile) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(name.c_str(), GetFileExInfoStandard, &data)) return lastError();
    *notAFile = (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0;
    *size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return 0;
}

unsigned long sysFileSystemName(const std::wstring& directory, std::string* name) {
    // A directory opens only with backup semantics; asking for no access, the
    // handle stands in no one's way.
    HANDLE h =
        CreateFileW(directory.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return lastError();
    wchar_t fsName[MAX_PATH + 1] = {};
    BOOL ok = GetVolumeInformationByHandleW(h, nullptr, 0, nullptr, nullptr, nullptr, fsName,
                                            MAX_PATH + 1);
    unsigned long err = ok ? 0 : lastError();
    CloseHandle(h);
    if (err != 0) return err;
    // The caller's string changes only once the query has succeeded. A character outside ASCII
    // becomes a question mark.
    name->clear();
    for (const wchar_t* c = fsName; *c != L'\0'; ++c)
        *name += *c < 0x80 ? static_cast<char>(*c) : '?';
    return 0;
}

void sysSleep(unsigned long milliseconds) { Sleep(milliseconds); }

std::wstring sysCurrentDirectory() {
    DWORD length = GetCurrentDirectoryW(0, nullptr);
    if (length == 0) return {};
    std::wstring directory(length, L'\0');
    length = GetCurrentDirectoryW(length, directory.data());
    directory.resize(length);
    return directory;
}

char sysCurrentDriveLetter() {
    DWORD length = GetCurrentDirectoryW(0, nullptr);
    if (length == 0) return 0;
    std::wstring directory(length, L'\0');
    length = GetCurrentDirectoryW(length, directory.data());
    // A share's path begins with two backslashes, so its second character is no colon and the
    // answer is 0.
    if (length < 2 || directory[1] != L':') return 0;
    // Clearing bit 0x20 turns a small letter into its capital: c (0x63) becomes C (0x43). The
    // range check below drops whatever is not a letter.
    wchar_t letter = directory[0] & ~0x20;
    return letter >= L'A' && letter <= L'Z' ? static_cast<char>(letter) : 0;
}

unsigned long sysLogicalDrives() { return GetLogicalDrives(); }

// TerminateProcess ends the process without running exit handlers or static destructors.
// ExitProcess is reached only if that fails, and keeps the promise not to return.
void sysEndProcess(unsigned code) {
    TerminateProcess(GetCurrentProcess(), code);
    ExitProcess(code);
}

// On success the descriptor owns the handle, so close it with sysCloseDescriptor and not with
// sysCloseHandle as well. On -1 the handle is still the caller's to close.
int sysDescriptorFor(SysHandle handle) {
    // Nothing reads or writes through the runtime, so its text mode never applies.
    return _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
}

SysHandle sysHandleOf(int fd) { return reinterpret_cast<SysHandle>(_get_osfhandle(fd)); }

bool sysCloseDescriptor(int fd) { return _close(fd) == 0; }

unsigned long sysFileIdentity(const std::wstring& name, int* kind, std::uint64_t* volume,
                              std::uint64_t* index) {
    *kind = 0;
    *volume = 0;
    *index = 0;
    // No access asked for: only what the file is, which also opens a file
    // that someone holds with no sharing at all.
    HANDLE h = CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // A missing file or folder is an answer, not a failure: the result is 0 with kind left at
        // 0. Other codes, such as a refused access, go back to the caller.
        DWORD err = GetLastError();
        return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? 0 : lastError();
    }
    // Devices and pipes have no volume or index to ask for, so both stay 0 and must not be
    // compared as an identity.
    DWORD type = GetFileType(h);
    if (type == FILE_TYPE_CHAR) {
        *kind = 3;
    } else if (type == FILE_TYPE_PIPE) {
        *kind = 4;
    } else {
        BY_HANDLE_FILE_INFORMATION info;
        if (!GetFileInformationByHandle(h, &info)) {
            unsigned long err = lastError();
            CloseHandle(h);
            return err;
        }
        *kind = info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? 2 : 1;
        *volume = info.dwVolumeSerialNumber;
        *index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    }
    CloseHandle(h);
    return 0;
}

// Builds the pair just as sysFileIdentity does, so an open handle can be compared with a name;
// they are the same file only when volume and index both agree.
unsigned long sysHandleIdentity(SysHandle handle, std::uint64_t* volume, std::uint64_t* index) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) return lastError();
    *volume = info.dwVolumeSerialNumber;
    *index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return 0;
}

unsigned long sysWriteDevice(const std::wstring& name,
                             const std::function<void(const SysDeviceWrite& write)>& make) {
    HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return lastError();
    unsigned long err = 0;
    // The writer refers to h and err in this call's frame, so make must not keep it for use after
    // it returns.
    make([&](const void* bytes, std::size_t count) {
        const char* at = static_cast<const char*>(bytes);
        // Once err is set, later writes send nothing and return false, which keeps the first
        // failure's code.
        while (count > 0 && err == 0) {
            // WriteFile counts in 32 bits, so large buffers go in pieces of at most 1048576 bytes:
            // 3000000 bytes go as two full pieces and one of 902848.
            DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(count, 1u << 20));
            DWORD n = 0;
            // A write that succeeds but moves nothing would repeat for ever, so it is turned into
            // an error. A partial write just goes round again with the rest.
            if (!WriteFile(h, at, chunk, &n, nullptr))
                err = lastError();
            else if (n == 0)
                err = ERROR_DISK_FULL;
            at += n;
            count -= n;
        }
        return err == 0;
    });
    // A failing close counts only when no write failed before it.
    if (!CloseHandle(h) && err == 0) err = lastError();
    return err;
}
