// Board paths on Windows: the board's form is the system's own, so a name is
// used as it stands; only a drive with TALLYBACK_DRIVE_X set is remapped.
// The file system ignores letter case itself.

#include "platform/path_resolve.h"

namespace {

bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char upperLetter(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool hasDrive(std::string_view name) {
    return name.size() >= 2 && isDriveLetter(name[0]) && name[1] == ':';
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::string driveDirectory(const DriveDirectories& drives, char letter) {
    if (!isDriveLetter(letter)) return "\\";
    const std::string& directory = drives.directory[upperLetter(letter) - 'A'];
    if (!directory.empty()) return directory;
    return std::string(1, upperLetter(letter)) + ":\\";
}

bool isBoardPath(std::string_view name) {
    return hasDrive(name) || name.find('\\') != std::string_view::npos;
}

std::string boardPathToHost(std::string_view name, const DriveDirectories& drives) {
    if (!hasDrive(name) || drives.directory[upperLetter(name[0]) - 'A'].empty())
        return std::string(name);
    std::string base = drives.directory[upperLetter(name[0]) - 'A'];
    while (base.size() > 1 && isSeparator(base.back()) && base[base.size() - 2] != ':')
        base.pop_back();
    std::string_view rest = name.substr(2);
    while (!rest.empty() && isSeparator(rest.front())) rest.remove_prefix(1);
    if (!isSeparator(base.back())) base += '\\';
    return base + std::string(rest);
}

std::string matchCaseBlind(const std::string& path) { return path; }

std::string hostPath(const char* name) {
    if (name == nullptr) return {};
    return boardPathToHost(name, driveDirectoriesFromEnvironment());
}
