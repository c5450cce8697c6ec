// The parts of a host path (after hostPath): its directory and its last
// part.  Where a part ends is the host's business (path_parts_posix.cpp,
// path_parts_win32.cpp); the rest is the same on every host.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Where the last part of path begins: just after its last separator, 0 for
// a bare name.  The separator is '/' on POSIX, where '\' and ':' are letters
// of a name; on Windows '\', '/' and a drive's ':'.
std::size_t lastPartAt(std::string_view path);

// The last part of path: the file's own name.
std::string lastPart(const std::string& path);

// The directory part of path with its separator, "" for a bare name: what a
// name beside the file is put after.
std::string directoryPart(const std::string& path);
