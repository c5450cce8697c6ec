/*
 * Turns a board path into a host path in two steps: boardPathToHost rewrites the text using the
 * drive table, then matchCaseBlind walks the result against the file system and swaps in names
 * that differ only in case. hostPath chains the two and reads the drive variables anew on each
 * call; a host-form name skips both steps and so keeps its exact case.
 */
#include "platform/path_resolve.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

namespace {

bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char upperLetter(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (upperLetter(a[i]) != upperLetter(b[i])) return false;
    }
    return true;
}

// lstat does not follow a symbolic link, so a dangling link counts as existing and keeps its name.
bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The name in directory that equals part without regard to case, or empty.
std::string findCaseBlind(const std::string& directory, const std::string& part) {
    DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
    if (dir == nullptr) return {};
    std::vector<std::string> matches;
    while (const dirent* entry = ::readdir(dir)) {
        if (sameIgnoringCase(entry->d_name, part)) matches.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    if (matches.empty()) return {};
    // readdir promises no order, so the smallest match makes the choice repeatable: of "Caller"
    // and "CALLER", the latter wins.
    return *std::min_element(matches.begin(), matches.end());
}

}  // namespace

std::string driveDirectory(const DriveDirectories& drives, char letter) {
    if (!isDriveLetter(letter)) return "/";
    const std::string& directory = drives.directory[upperLetter(letter) - 'A'];
    return directory.empty() ? std::string("/") : directory;
}

bool isBoardPath(std::string_view name) {
    if (name.size() >= 2 && isDriveLetter(name[0]) && name[1] == ':') return true;
    return name.find('\\') != std::string_view::npos;
}

std::string boardPathToHost(std::string_view name, const DriveDirectories& drives) {
    if (!isBoardPath(name)) return std::string(name);
    std::string rest(name);
    std::replace(rest.begin(), rest.end(), '\\', '/');

    char drive = 0;
    if (rest.size() >= 2 && isDriveLetter(rest[0]) && rest[1] == ':') {
        drive = rest[0];
        rest.erase(0, 2);  // "C:NAME" is "C:\NAME": the drive has no current directory
    } else if (!rest.empty() && rest[0] == '/') {
        drive = 'C';
    } else {
        return rest;  // relative to the working directory
    }

    // With drive D set to "/srv/d/", "D:\MAIL\X" gives base "/srv/d" and rest "MAIL/X", joined as
    // "/srv/d/MAIL/X". A base of "/" is emptied so that the join does not yield "//MAIL/X".
    std::string base = driveDirectory(drives, drive);
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (base == "/") base.clear();
    std::size_t start = rest.find_first_not_of('/');
    rest.erase(0, start == std::string::npos ? rest.size() : start);
    return base + "/" + rest;
}

std::string matchCaseBlind(const std::string& path) {
    if (path.empty() || exists(path)) return path;

    std::string result = path[0] == '/' ? "/" : "";
    bool matching = true;
    std::size_t pos = 0;
    while (pos < path.size()) {
        std::size_t end = path.find('/', pos);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(pos, end - pos);
        pos = end + 1;
        if (part.empty()) continue;
        // Taken before the slash is added: it is empty for the first part of a relative path,
        // which findCaseBlind reads as the working directory.
        std::string directory = result;
        if (!result.empty() && result.back() != '/') result += '/';
        // Once a part matches nothing, the directories below it cannot exist either, so the
        // remaining parts are copied without a lookup.
        if (matching && part != "." && part != ".." && !exists(result + part)) {
            std::string found = findCaseBlind(directory, part);
            if (found.empty())
                matching = false;
            else
                part = found;
        }
        result += part;
    }
    if (path.back() == '/' && !result.empty() && result.back() != '/') result += '/';
    return result;
}

std::string hostPath(const char* name) {
    if (name == nullptr) return {};
    std::string_view view(name);
    if (!isBoardPath(view)) return std::string(view);
    return matchCaseBlind(boardPathToHost(view, driveDirectoriesFromEnvironment()));
}
