/*
 * Finds where the last part starts: 3 for "/a/b".
 */
#include "platform/path_parts.h"

std::size_t lastPartAt(std::string_view path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? 0 : slash + 1;
}
