// The calls the exports list, handed over one at a time, oldest first, as
// they are read: where the board keeps a history, straight from its bytes
// in one part, then the ring's calls that it does not hold yet.  Each comes
// as the list of calls would hold it (joinHistory, selectCalls,
// withoutHidden): a history call that the ring holds too keeps its ring
// slot, the others have slot -1.
#pragma once

#include <functional>

#include "stats/stats_read.h"
#include "viewer/view_input.h"

// Hands each listed call to take: input.calls, or, with input.stream, the
// history's and the ring's calls within its selection, less the hidden
// ones and those kept out of the ring; the stream's kept and seen are set
// as feedCountedCalls sets them.  forget is called before the history is
// read, and again when it turns out unreadable part way: then the ring's
// calls follow alone, as for a board without one.
void feedExportedCalls(const ViewInput& input, const std::function<void(const StoredCall&)>& take,
                       const std::function<void()>& forget);
