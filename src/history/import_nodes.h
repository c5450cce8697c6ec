// A copy of one node's caller log given to tallyback-stats --import as
// another node's, told by its sessions: they are, but for the node, calls
// that another node has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "history/import_merge.h"

// A log read as the wrong node: how many of its calls that are to go in
// (not marked leftOut) are, but for the node, the same session (start, end,
// place in the log) as a call of another node that the history (held), the
// ring's calls or another log given holds, and the node and place of the
// first.  A board's nodes keep logs of their own, so that such calls come
// from a copy of another node's log read under the wrong node's number, and
// would go in twice.  Costs a walk of the calls side by side, by place in
// the log, and a search of the history's keys for each call to go in.
inline constexpr std::size_t kOtherNodeInHistory = static_cast<std::size_t>(-1);
struct OtherNodeCalls {
    std::size_t calls = 0;
    std::int16_t node = 0;
    // Where the first was: the index of the other log given that holds it,
    // or kOtherNodeInHistory for the history or the ring.
    std::size_t source = kOtherNodeInHistory;
};
// One for each log given (logNodes[log] its node).
std::vector<OtherNodeCalls> otherNodeCalls(const std::vector<ImportPart>& parts,
                                           const ImportPart& ring,
                                           const std::vector<std::int16_t>& logNodes,
                                           const HeldSessions& held);
