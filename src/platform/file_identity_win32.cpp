#include "platform/file_identity.h"

#include "platform/errors.h"
#include "platform/path_resolve.h"
#include "platform/win32_system.h"

// Windows opens through symbolic links and junctions by itself, and a file
// renamed over a link's name takes the link's place: the name is taken as it
// is, and the identity is that of the file the link reaches.  A name stays in
// the form it was given, drive letter and all: each call that opens, names or
// replaces the file maps it by TALLYBACK_DRIVE_X itself, so that it is mapped
// once (the host's form is the board's, and a mapped name would be mapped
// again where the setting points into its own drive).

APIRET queryFileIdentity(const char* name, FileIdentity* identity) {
    if (name == nullptr || name[0] == '\0') return ERROR_INVALID_NAME;
    *identity = FileIdentity{};
    std::wstring wide = wideName(hostPath(name));
    if (wide.empty()) return ERROR_INVALID_NAME;
    int kind = 0;
    unsigned long err = sysFileIdentity(wide, &kind, &identity->device, &identity->file);
    if (err != 0) return apiretFromWin32(err, ErrnoContext::other);
    constexpr FileKind kinds[] = {FileKind::missing, FileKind::regular, FileKind::directory,
                                  FileKind::characterDevice, FileKind::pipe};
    identity->kind = kind >= 0 && kind <= 4 ? kinds[kind] : FileKind::other;
    return NO_ERROR;
}

APIRET followLinks(const char* name, std::string* path) {
    if (name == nullptr || name[0] == '\0') return ERROR_INVALID_NAME;
    *path = name;
    return NO_ERROR;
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
    std::wstring wide = wideName(hostPath(name));
    if (wide.empty()) return ERROR_INVALID_NAME;
    unsigned long err = sysWriteDevice(wide, [&](const SysDeviceWrite& write) {
        *made = make([&](std::string_view bytes) { return write(bytes.data(), bytes.size()); });
    });
    if (err != 0) return apiretFromWin32(err, ErrnoContext::write);
    return NO_ERROR;
}

std::vector<std::string> numberedFiles(const std::string& directory, const std::string& prefix) {
    std::vector<std::string> found;
    std::wstring wideDirectory =
        directory.empty() ? std::wstring() : wideName(hostPath(directory.c_str()));
    std::wstring widePrefix = wideName(prefix);
    if (widePrefix.empty() || (!directory.empty() && wideDirectory.empty())) return found;
    // The system compares without letter case, as the board's own files are
    // named on this host.
    for (const std::wstring& path : sysFilesStartingWith(wideDirectory, widePrefix)) {
        std::size_t at = wideDirectory.size() + widePrefix.size();
        if (path.size() <= at) continue;
        bool digits = true;
        for (std::size_t i = at; i < path.size(); ++i)
            digits = digits && path[i] >= L'0' && path[i] <= L'9';
        if (digits)
            found.push_back(
                directory + prefix +
                std::string(path.begin() + static_cast<std::ptrdiff_t>(at), path.end()));
    }
    return found;
}
