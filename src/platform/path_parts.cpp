#include "platform/path_parts.h"

std::string lastPart(const std::string& path) { return path.substr(lastPartAt(path)); }

std::string directoryPart(const std::string& path) { return path.substr(0, lastPartAt(path)); }

std::string directoryOf(const std::string& path) {
    std::size_t at = lastPartAt(path);
    if (at == 0) return ".";
    if (at == 1) return path.substr(0, 1);
    return path.substr(0, at - 1);
}
