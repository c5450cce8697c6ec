#include "platform/path_parts.h"

// A drive's colon ends a part too: "C:NAME" is NAME in drive C's directory.
std::size_t lastPartAt(std::string_view path) {
    std::size_t at = path.find_last_of("\\/:");
    return at == std::string_view::npos ? 0 : at + 1;
}
