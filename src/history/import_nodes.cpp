#include "history/import_nodes.h"

#include <algorithm>

#include "history/work_threads.h"

namespace {

constexpr std::uint64_t kNodeBits = 0xFFFF;  // of Key::nodeType: the node; above it the type

std::int16_t nodeOf(std::uint64_t nodeType) {
    return static_cast<std::int16_t>(nodeType & kNodeBits);
}

// The same session but for the node: type, start, end and place in the log.
bool sameButNode(const HeldSessions::Key& a, const HeldSessions::Key& b) {
    return (a.nodeType & ~kNodeBits) == (b.nodeType & ~kNodeBits) && a.start == b.start &&
           a.end == b.end && a.log == b.log;
}

// Calls in the order of their place in the log (Key::log's high half), with
// where they were given: a log's index, or kOtherNodeInHistory for the ring.
struct Placed {
    HeldSessions::Key key;
    bool leftOut = false;  // not to go in: held under its own node, or read before
};
struct PlacedCalls {
    std::vector<Placed> keys;
    std::size_t source = kOtherNodeInHistory;
};

std::uint32_t placeOf(const Placed& placed) {
    return static_cast<std::uint32_t>(placed.key.log >> 32);
}

}  // namespace

std::vector<OtherNodeCalls> otherNodeCalls(const std::vector<ImportPart>& parts,
                                           const ImportPart& ring,
                                           const std::vector<std::int16_t>& logNodes,
                                           const HeldSessions& held) {
    // The held keys are sorted by node and type first: one stretch for each.
    struct Stretch {
        std::uint64_t nodeType;
        std::size_t first, end;
    };
    std::vector<Stretch> stretches;
    for (std::size_t i = 0; i < held.keys.size();) {
        std::size_t end = i;
        while (end < held.keys.size() && held.keys[end].nodeType == held.keys[i].nodeType) ++end;
        stretches.push_back(Stretch{held.keys[i].nodeType, i, end});
        i = end;
    }
    // The ring's calls and each log's, in the order of their place in the
    // log (a log's stand so already, but for a part sorted by its ends where
    // the clock was set back).  A session of another node's is then looked
    // for by walking two of them side by side, and no search costs more
    // than the calls it walks.
    auto byPlace = [](const Placed& a, const Placed& b) { return placeOf(a) < placeOf(b); };
    std::vector<PlacedCalls> given(logNodes.size() + 1);
    runTasks(given.size(), [&](std::size_t log) {
        PlacedCalls& calls = given[log];
        if (log == logNodes.size()) {
            for (const ImportedCall& call : ring.calls)
                calls.keys.push_back(Placed{sessionKeyOf(call.record)});
        } else {
            calls.source = log;
            for (const ImportPart& part : parts)
                if (part.log == log)
                    for (const ImportedCall& call : part.calls)
                        calls.keys.push_back(Placed{sessionKeyOf(call.record), call.leftOut});
        }
        if (!std::is_sorted(calls.keys.begin(), calls.keys.end(), byPlace))
            std::stable_sort(calls.keys.begin(), calls.keys.end(), byPlace);
    });

    // Each log in stretches of calls, side by side: how many of them another
    // node has, and the first.
    constexpr std::size_t kChunk = 65536;
    struct Chunk {
        std::size_t log, first, end;
        OtherNodeCalls found;
    };
    std::vector<Chunk> chunks;
    for (std::size_t log = 0; log < logNodes.size(); ++log)
        for (std::size_t first = 0; first < given[log].keys.size(); first += kChunk)
            chunks.push_back(
                Chunk{log, first, std::min(first + kChunk, given[log].keys.size()), {}});
    runTasks(chunks.size(), [&](std::size_t c) {
        Chunk& chunk = chunks[c];
        const std::int16_t node = logNodes[chunk.log];
        const std::vector<Placed>& own = given[chunk.log].keys;
        auto note = [&chunk](std::int16_t other, std::size_t source) {
            if (chunk.found.calls++ == 0) {
                chunk.found.node = other;
                chunk.found.source = source;
            }
        };
        // Where the walk through each other source stands.
        std::vector<std::size_t> at(given.size());
        for (std::size_t s = 0; s < given.size(); ++s)
            at[s] = static_cast<std::size_t>(std::lower_bound(given[s].keys.begin(),
                                                              given[s].keys.end(), own[chunk.first],
                                                              byPlace) -
                                             given[s].keys.begin());
        for (std::size_t k = chunk.first; k < chunk.end; ++k) {
            // A call that does not go in cannot go in twice.
            if (own[k].leftOut) continue;
            const HeldSessions::Key& key = own[k].key;
            bool matched = false;
            for (const Stretch& stretch : stretches) {
                if ((stretch.nodeType & ~kNodeBits) != (key.nodeType & ~kNodeBits) ||
                    nodeOf(stretch.nodeType) == node)
                    continue;
                HeldSessions::Key other = key;
                other.nodeType = stretch.nodeType;
                const auto first = held.keys.begin() + static_cast<std::ptrdiff_t>(stretch.first);
                const auto end = held.keys.begin() + static_cast<std::ptrdiff_t>(stretch.end);
                if (std::binary_search(first, end, other)) {
                    note(nodeOf(stretch.nodeType), kOtherNodeInHistory);
                    matched = true;
                    break;
                }
            }
            // The ring first, then the other logs.
            for (std::size_t s = given.size(); s-- > 0 && !matched;) {
                if (s == chunk.log) continue;
                const std::vector<Placed>& keys = given[s].keys;
                std::size_t& i = at[s];
                while (i < keys.size() && placeOf(keys[i]) < placeOf(own[k])) ++i;
                for (std::size_t j = i; j < keys.size() && placeOf(keys[j]) == placeOf(own[k]); ++j)
                    if (nodeOf(keys[j].key.nodeType) != node && sameButNode(keys[j].key, key)) {
                        note(nodeOf(keys[j].key.nodeType), given[s].source);
                        matched = true;
                        break;
                    }
            }
        }
    });
    // By log, its stretches in order.
    std::vector<OtherNodeCalls> found(logNodes.size());
    for (const Chunk& chunk : chunks) {
        OtherNodeCalls& log = found[chunk.log];
        if (log.calls == 0) {
            log.node = chunk.found.node;
            log.source = chunk.found.source;
        }
        log.calls += chunk.found.calls;
    }
    return found;
}
