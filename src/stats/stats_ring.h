// The one walk over a statistics file's ring: the look-back for this very
// session, the history's catch-up and the viewer's reading all take the
// stored calls in the order this gives.
#pragma once

#include <cstdint>
#include <cstring>

#include "record/call_record.h"
#include "stats/stats_format.h"

enum class RingOrder { OldestFirst, NewestFirst };

// True for a slot of all zero bytes: never written (a ring that has not
// filled yet, or slot 0 of a file whose creating session stayed out of it).
inline bool isBlankSlot(const unsigned char* slot) {
    static const unsigned char blank[kCallRecordSize] = {};
    return std::memcmp(slot, blank, kCallRecordSize) == 0;
}

// Walks the stored calls of a ring whose header passed its checks (current
// and oldest in 0..lastSlot): the slots from oldest up to current, counted
// cyclically, or from current back to oldest, at most limit of them (blank
// ones count), passing over the blank slots.  slotBytes(slot, step) gives a
// slot's bytes, step counting the slots walked before it, or nullptr to end
// the walk (a read failed); visit(slot, bytes) returns false to end it.
// False when slotBytes ended it.
template <typename SlotBytes, typename Visit>
bool walkRing(const StatsHeader& header, RingOrder order, std::int64_t limit, SlotBytes&& slotBytes,
              Visit&& visit) {
    const std::int64_t slots = std::int64_t{header.lastSlot} + 1;
    std::int64_t span = (std::int64_t{header.current} - header.oldest + slots) % slots + 1;
    if (span > limit) span = limit;
    for (std::int64_t step = 0; step < span; ++step) {
        const std::int64_t slot = order == RingOrder::OldestFirst
                                      ? (header.oldest + step) % slots
                                      : (header.current - step + slots) % slots;
        const unsigned char* bytes =
            slotBytes(static_cast<std::int32_t>(slot), static_cast<std::int32_t>(step));
        if (bytes == nullptr) return false;
        if (isBlankSlot(bytes)) continue;
        if (!visit(static_cast<std::int32_t>(slot), bytes)) break;
    }
    return true;
}

// The walk over a ring held in memory: ring holds the lastSlot + 1 slots.
template <typename Visit>
void walkRingBytes(const StatsHeader& header, RingOrder order, const unsigned char* ring,
                   Visit&& visit) {
    const std::int64_t slots = std::int64_t{header.lastSlot} + 1;
    walkRing(
        header, order, slots,
        [ring](std::int32_t slot, std::int32_t) {
            return ring + kCallRecordSize * static_cast<std::size_t>(slot);
        },
        visit);
}
