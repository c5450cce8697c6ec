// The calls a counting view counts, handed to it one at a time, oldest
// first.  Where the board keeps a history they come straight from its bytes
// as they are read, in parts at once on threads of their own, then the
// ring's that it does not hold yet: a history of a million calls is
// counted without a list of them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "viewer/call_tally.h"
#include "viewer/view_input.h"

// How many parts a history is counted in at once: the processors the process
// may use, up to 4.
std::size_t countingParts();

// Hands each counted call to take(part, call): input.calls (the newest
// input.last of them when given), or, with input.stream, the history's and
// the ring's calls within its selection, less the hidden ones and those
// kept out of the ring, as joinHistory and selectCalls would list them.
// Each part's calls come in order, the parts at once; part p's calls are
// all older than part p + 1's.  Returns how many parts count (the ring's
// calls go to the last).  When a history turns out unreadable part way,
// forget is called and the ring's calls follow, as they do for a board
// without one; the stream's seen says so.
std::size_t feedCountedCalls(const ViewInput& input, std::size_t parts,
                             const std::function<void(std::size_t part, const CountedCall&)>& take,
                             const std::function<void()>& forget);

// Hands every call the view reads to take(part, call, chosen), as
// feedCountedCalls does, those it leaves out too (outside --since and
// --until, hidden): chosen says which.  input.last is not applied.
std::size_t feedEveryCall(
    const ViewInput& input, std::size_t parts,
    const std::function<void(std::size_t part, const CountedCall&, bool chosen)>& take,
    const std::function<void()>& forget);

// A count made of every call read, chosen or not: Count has
// add(const CountedCall&, bool chosen) and mergeLater(const Count& later).
template <typename Count>
Count countEveryCall(const ViewInput& input, const Count& empty) {
    struct alignas(64) Part {
        Count count;
    };
    std::vector<Part> parts(input.stream ? countingParts() : 1, Part{empty});
    const std::size_t counted = feedEveryCall(
        input, parts.size(),
        [&](std::size_t part, const CountedCall& call, bool chosen) {
            parts[part].count.add(call, chosen);
        },
        [&] { std::fill(parts.begin(), parts.end(), Part{empty}); });
    Count all = std::move(parts[0].count);
    for (std::size_t p = 1; p < counted; ++p) all.mergeLater(parts[p].count);
    return all;
}

// The newest calls added, up to a number: for a view that lists the newest
// of the calls it counts.  A ring of wanted places, filled once: a call
// added takes the place of the oldest.
struct NewestList {
    std::size_t wanted = 0;
    std::vector<CallRecord> ring;
    std::size_t next = 0;  // the place the next call takes
    void add(const CallRecord& record);
    void mergeLater(const NewestList& later);
    // The calls held, oldest first.
    std::vector<StoredCall> calls() const;
};

// The newest count of the calls a view chooses (within the selection, not
// hidden) that listed lets through as a last caller (lastCallers; every
// chosen call when null), still oldest first.  With input.stream the
// history is read from its end back (scanHistoryNewest): only as far as
// these calls and the ring's need with stream.fromEnd, to its start
// otherwise; the ring's calls it does not hold are the newest.
std::vector<StoredCall> newestCalls(const ViewInput& input, std::size_t count,
                                    const CallerFilter* listed);

// A count made of every counted call: Count has add(const CountedCall&) and
// mergeLater(const Count& later), later's calls being newer; empty is a
// Count with none.
template <typename Count>
Count countCalls(const ViewInput& input, const Count& empty) {
    // Each part's count on cache lines of its own, so that the threads that
    // add to them side by side do not take the lines from each other.
    struct alignas(64) Part {
        Count count;
    };
    std::vector<Part> parts(input.stream ? countingParts() : 1, Part{empty});
    const std::size_t counted = feedCountedCalls(
        input, parts.size(),
        [&](std::size_t part, const CountedCall& call) { parts[part].count.add(call); },
        [&] { std::fill(parts.begin(), parts.end(), Part{empty}); });
    Count all = std::move(parts[0].count);
    for (std::size_t p = 1; p < counted; ++p) all.mergeLater(parts[p].count);
    return all;
}
