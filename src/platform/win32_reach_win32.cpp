// The Win32 calls that tell whether a node's locks reach the other machines
// (lock_reach.h): Wine's own exports for the Unix side of a drive, the drive
// type, and a probe of the server's byte-range locks.

#include <windows.h>

#include <string>

#include "platform/win32_system.h"

namespace {

// Wine's mount manager (winecfg asks it the same way): the Unix folder a
// drive letter stands for, as the prefix's link names it.
constexpr DWORD kQueryUnixDrive = 0x6D4084;  // IOCTL_MOUNTMGR_QUERY_UNIX_DRIVE

struct UnixDrive {  // Wine's struct mountmgr_unix_drive
    ULONG size;
    ULONG type;
    ULONG fsType;
    DWORD serial;
    ULONGLONG unixDevice;
    WCHAR letter;
    USHORT mountPoint;  // offset of the folder's name, 0 for none
    USHORT device;
    USHORT label;
};

std::string driveFolder(wchar_t letter) {
    HANDLE manager =
        CreateFileW(L"\\\\.\\MountPointManager", GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (manager == INVALID_HANDLE_VALUE) return "";
    UnixDrive in = {};
    in.letter = static_cast<WCHAR>(letter | 0x20);
    union {
        UnixDrive drive;
        char bytes[4096];
    } out = {};
    DWORD got = 0;
    BOOL ok = DeviceIoControl(manager, kQueryUnixDrive, &in, sizeof in, &out, sizeof out - 1, &got,
                              nullptr);
    CloseHandle(manager);
    if (!ok || out.drive.mountPoint == 0 || out.drive.mountPoint >= got) return "";
    return std::string(out.bytes + out.drive.mountPoint);
}

// "/a/b/../c/./d" as "/a/c/d".
std::string withoutDots(const std::string& path) {
    std::string out;
    std::size_t pos = 0;
    while (pos < path.size()) {
        std::size_t end = path.find('/', pos);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(pos, end - pos);
        if (part == "..") {
            std::size_t cut = out.rfind('/');
            out.erase(cut == std::string::npos ? 0 : cut);
        } else if (!part.empty() && part != ".") {
            out += "/" + part;
        }
        pos = end + 1;
    }
    return out.empty() ? "/" : out;
}

using UnixName = char*(CDECL*)(LPCWSTR);

// Wine's kernel32 export that gives a Windows path's Unix path (the string
// on the process heap); none on Windows itself.
UnixName wineUnixName() {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return nullptr;
    return reinterpret_cast<UnixName>(
        reinterpret_cast<void (*)()>(GetProcAddress(kernel, "wine_get_unix_file_name")));
}

}  // namespace

std::string sysUnixPathUnderWine(const std::wstring& directory) {
    UnixName unixName = wineUnixName();
    if (unixName == nullptr) return "";  // not under Wine
    char* name = unixName(directory.c_str());
    if (name == nullptr) return "";
    std::string path(name);
    HeapFree(GetProcessHeap(), 0, name);
    // A drive of the prefix is a link, which the mount table never shows:
    // put the folder it leads to in its place.
    std::size_t at = path.find("/dosdevices/");
    std::size_t letterAt = at + 12;
    if (at != std::string::npos && letterAt + 1 < path.size() && path[letterAt + 1] == ':' &&
        (letterAt + 2 == path.size() || path[letterAt + 2] == '/')) {
        std::string folder = driveFolder(static_cast<wchar_t>(path[letterAt]));
        if (folder.empty()) return path;
        std::string rest = path.substr(letterAt + 2);
        if (folder[0] != '/') folder = path.substr(0, at) + "/dosdevices/" + folder;
        path = folder + rest;
    }
    return withoutDots(path);
}

bool sysReadUnixFile(const std::string& path, std::string* bytes) {
    if (wineUnixName() == nullptr) return false;
    std::wstring name = L"\\\\?\\unix";
    for (char c : path)
        name += c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c));
    HANDLE h = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bytes->clear();
    char buffer[16384];
    DWORD got = 0;
    bool ok = true;
    while ((ok = ReadFile(h, buffer, sizeof buffer, &got, nullptr) != 0) && got > 0)
        bytes->append(buffer, got);
    CloseHandle(h);
    return ok;
}

bool sysOnNetworkDrive(const std::wstring& directory) {
    if (directory.size() >= 2 && directory[0] == L'\\' && directory[1] == L'\\') return true;
    if (directory.size() < 2 || directory[1] != L':') return false;
    std::wstring root = directory.substr(0, 2) + L"\\";
    return GetDriveTypeW(root.c_str()) == DRIVE_REMOTE;
}

int sysSecondLockGranted(const std::wstring& directory) {
    std::wstring name = directory;
    if (!name.empty() && name.back() != L'\\') name += L'\\';
    name += L".tallyback-lock-probe." + std::to_wstring(GetCurrentProcessId());
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE first =
        CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, share, nullptr,
                    CREATE_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (first == INVALID_HANDLE_VALUE) return -1;
    HANDLE second = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    int granted = -1;
    OVERLAPPED at = {};
    if (second != INVALID_HANDLE_VALUE &&
        LockFileEx(first, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        OVERLAPPED again = {};
        if (LockFileEx(second, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                       &again)) {
            granted = 1;
            UnlockFileEx(second, 0, 1, 0, &again);
        } else {
            granted = GetLastError() == ERROR_LOCK_VIOLATION ? 0 : -1;
        }
        UnlockFileEx(first, 0, 1, 0, &at);
    }
    if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
    CloseHandle(first);
    return granted;
}
