/*
 * Rebuilds a Windows name under "\\?\" by work on the text alone, without asking the system about
 * it. The name is first made whole against the current directory, then split into root and rest;
 * the root takes the prefix, and the rest is put back part by part with single backslashes. So
 * "..\X.TXT" against "C:\PCB\MAIN" becomes "\\?\C:\PCB\X.TXT".
 */
#include "platform/verbatim_path.h"

#include <vector>

namespace {

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool hasDrive(const std::wstring& path) {
    return path.size() >= 2 && path[1] == L':' &&
           ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'));
}

bool isShare(const std::wstring& path) {
    return path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1]);
}

// The root of a whole path ("C:" or "\\server\share", without the separator
// after it) and the rest.
void splitRoot(const std::wstring& path, std::wstring* root, std::wstring* rest) {
    if (hasDrive(path)) {
        *root = path.substr(0, 2);
        *rest = path.substr(2);
        return;
    }
    if (isShare(path)) {
        std::size_t at = 2;
        // The first pass steps over the server and the separator after it, the second over the
        // share; the next separator stays with rest. "\\srv\pcb\a" gives "\\srv\pcb" and "\a".
        for (int part = 0; part < 2; ++part) {
            while (at < path.size() && !isSeparator(path[at])) ++at;
            if (part == 0 && at < path.size()) ++at;
        }
        *root = path.substr(0, at);
        *rest = path.substr(at);
        return;
    }
    root->clear();
    *rest = path;
}

// The parts of rest, with "." gone and ".." taking the part before it (never
// above the root).
std::vector<std::wstring> resolvedParts(const std::wstring& rest) {
    std::vector<std::wstring> parts;
    std::size_t at = 0;
    while (at <= rest.size()) {
        std::size_t end = at;
        while (end < rest.size() && !isSeparator(rest[end])) ++end;
        std::wstring part = rest.substr(at, end - at);
        if (part == L"..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != L".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    return parts;
}

}  // namespace

std::wstring verbatimPath(const std::wstring& name, const std::wstring& currentDirectory) {
    if (name.rfind(L"\\\\?\\", 0) == 0 || name.rfind(L"\\\\.\\", 0) == 0) return name;
    std::wstring whole;
    if (isShare(name) || (hasDrive(name) && name.size() > 2 && isSeparator(name[2]))) {
        whole = name;
    } else {
        std::wstring currentRoot, currentRest;
        splitRoot(currentDirectory, &currentRoot, &currentRest);
        // A drive with no separator after it is relative: against "C:\PCB", "C:LIST" becomes
        // "C:\PCB\LIST", but "D:LIST" is taken from the root as "D:\LIST". The | 0x20 compares the
        // letters without regard to case.
        if (hasDrive(name)) {
            // A drive's own current directory is known only for the current drive.
            bool current = hasDrive(currentRoot) && (currentRoot[0] | 0x20) == (name[0] | 0x20);
            whole = current ? currentDirectory + L"\\" + name.substr(2)
                            : name.substr(0, 2) + L"\\" + name.substr(2);
        } else if (!name.empty() && isSeparator(name[0])) {
            whole = currentRoot + name;
        } else {
            whole = currentDirectory + L"\\" + name;
        }
    }
    std::wstring root, rest;
    splitRoot(whole, &root, &rest);
    // The two leading separators of a share give way to the prefix: "\\srv\pcb" becomes
    // "\\?\UNC\srv\pcb".
    std::wstring out = isShare(root) ? L"\\\\?\\UNC\\" + root.substr(2) : L"\\\\?\\" + root;
    for (wchar_t& c : out)
        if (c == L'/') c = L'\\';
    std::vector<std::wstring> parts = resolvedParts(rest);
    // A bare root needs its separator, since "\\?\C:" alone names the volume and not its root
    // directory.
    if (parts.empty()) return out + L"\\";
    for (const std::wstring& part : parts) out += L"\\" + part;
    return out;
}
