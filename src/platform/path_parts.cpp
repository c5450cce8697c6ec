/*
 * Splits a path at lastPartAt, so directoryPart plus lastPart gives it back.
 */
#include "platform/path_parts.h"

std::string lastPart(const std::string& path) { return path.substr(lastPartAt(path)); }

std::string directoryPart(const std::string& path) { return path.substr(0, lastPartAt(path)); }
