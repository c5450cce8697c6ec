// The calls of the statistics file's ring as a part of an import of their
// own: a session the statistics file counts goes into the history with the
// record its run made.
#pragma once

#include <cstddef>
#include <string>

#include "history/import_logs.h"

// The most calls a statistics file's ring can give: room kept for their
// sessions beside the history's, and the bound within which the new history
// may be written while the logs are read.
inline constexpr std::size_t kMostRingCalls = 65536;

struct RingCalls {
    bool read = false;  // the file was there and sound
    ImportPart part;
    std::size_t undated = 0;  // calls without a real end, which cannot be placed
    std::string failure;      // why a file that is there could not be read
    std::string note;         // why a file that was read gave no calls
};

// The ring's calls of the statistics file statsName, oldest first, as the
// part after the logs' (part.log is logs), read as a viewer reads the file:
// a node's update waited for up to 10 seconds, said once on standard error.
// No calls, and no failure, when there is no statistics file.
RingCalls ringCalls(const std::string& statsName, std::size_t logs);
