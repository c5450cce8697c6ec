// What a name stands for on the host, and which file it is: what
// tallyback-stats --output needs to know before it writes anywhere.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"

enum class FileKind {
    missing,  // nothing has the name (its directory may exist or not)
    regular,  // a file on a disk
    directory,
    characterDevice,  // a terminal, /dev/null, NUL
    pipe,             // a FIFO or a named pipe
    socket,
    blockDevice,  // a disk or partition
    other,
};

// The file a name ends at after every symbolic link, and its identity: two
// names with the same device and file numbers are one file, whatever they
// are called (hard links, links, another spelling of the path).
struct FileIdentity {
    FileKind kind = FileKind::missing;
    std::uint64_t device = 0;  // st_dev; the volume's serial number on Windows
    std::uint64_t file = 0;    // st_ino; the file index on Windows
};

inline bool sameFile(const FileIdentity& a, const FileIdentity& b) {
    return a.kind != FileKind::missing && b.kind != FileKind::missing && a.device == b.device &&
           a.file == b.file;
}

// The identity of what name (board or host form) names, links followed.  A
// name that nothing has is FileKind::missing with NO_ERROR; a failure to
// look (no access to the directory) is its return code.
APIRET queryFileIdentity(const char* name, FileIdentity* identity);

// The host path that name ends at once every symbolic link on the way is
// followed, so that a file put in place of it replaces the link's target and
// the link stays.  A link to a name that does not exist yet ends there.
// ERROR_PATH_NOT_FOUND for a loop of links (more than 40).  On Windows, which
// follows links itself, it is name as given, for the later calls to map
// once.
APIRET followLinks(const char* name, std::string* path);

// Writes bytes to a character device or pipe that already exists, as a
// shell's redirection would: opened for writing, written in full, closed.  A
// pipe with no reader waits for one.
APIRET writeStraightThrough(const char* name, const std::string& bytes);

// The same for bytes made as they are written: opened once, then
// make(write) hands each piece to write, which writes it in full and
// returns false once a write has failed (make stops there); closed at the
// end.  *made is what make returned; the return code is the first failure.
using StraightWrite = std::function<bool(std::string_view piece)>;
APIRET writeStraightThroughMade(const char* name,
                                const std::function<bool(const StraightWrite& write)>& make,
                                bool* made);

// The files of a directory whose names are prefix followed by one or more
// digits (CALLER3, lastlog.004), each as the directory's own form of the
// path followed by the name; "" is the working directory.  The names of one
// listing, so that every node's file is found, whatever its number, at the
// cost of one look.  Letter case counts as the host counts it.  Empty when
// the directory cannot be read.
std::vector<std::string> numberedFiles(const std::string& directory, const std::string& prefix);
