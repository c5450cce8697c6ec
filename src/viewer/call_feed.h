// The calls a counting view counts, handed to it one at a time, oldest
// first.  Where the board keeps a history they come straight from its bytes
// as they are read, then the ring's that it does not hold yet: a history of
// a million calls is counted without a list of them.
#pragma once

#include <functional>

#include "viewer/call_tally.h"
#include "viewer/view_input.h"

// Hands each counted call to take: input.calls (the newest input.last of
// them when given), or, with input.stream, the history's and the ring's
// calls within its selection, less the hidden ones and those kept out of
// the ring, as joinHistory and selectCalls would list them.  When a history
// turns out unreadable part way, forget is called and the ring's calls
// follow, as they do for a board without one; the stream's seen says so.
void feedCountedCalls(const ViewInput& input, const std::function<void(const CountedCall&)>& take,
                      const std::function<void()>& forget);
