// The one walk over the ring: which slots it gives, in which order, and
// where it stops (its users, through the programs: the look-back in
// fault_powercut_test.cpp, the catch-up in history_run_test.cpp, the views
// in viewer_stats_test.cpp).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "record/call_record.h"
#include "stats/stats_format.h"
#include "stats/stats_ring.h"

namespace {

// A ring of lastSlot + 1 slots, each holding its number + 1 in its first
// byte, but for the blank ones.
std::vector<unsigned char> ringOf(std::int32_t lastSlot, const std::vector<std::int32_t>& blank) {
    std::vector<unsigned char> ring(kCallRecordSize * static_cast<std::size_t>(lastSlot + 1));
    for (std::int32_t slot = 0; slot <= lastSlot; ++slot)
        ring[kCallRecordSize * static_cast<std::size_t>(slot)] =
            static_cast<unsigned char>(slot + 1);
    for (std::int32_t slot : blank) ring[kCallRecordSize * static_cast<std::size_t>(slot)] = 0;
    return ring;
}

TEST(StatsRing, WalksTheStoredSlotsInEitherOrder) {
    struct Case {
        const char* what;
        StatsHeader header;  // current, oldest, lastSlot
        std::vector<std::int32_t> blank;
        RingOrder order;
        std::int64_t limit;
        std::vector<std::int32_t> slots;
    } cases[] = {
        {"not full, oldest first", {2, 0, 4}, {}, RingOrder::OldestFirst, 5, {0, 1, 2}},
        {"not full, newest first", {2, 0, 4}, {}, RingOrder::NewestFirst, 5, {2, 1, 0}},
        {"full and wrapped, oldest first",
         {2, 3, 4},
         {},
         RingOrder::OldestFirst,
         5,
         {3, 4, 0, 1, 2}},
        {"full and wrapped, newest first",
         {2, 3, 4},
         {},
         RingOrder::NewestFirst,
         5,
         {2, 1, 0, 4, 3}},
        // The first session stayed out of the ring: slot 0 was never written.
        {"blank slots passed over", {2, 0, 4}, {0}, RingOrder::OldestFirst, 5, {1, 2}},
        {"blank slots count towards the limit", {2, 0, 4}, {1}, RingOrder::NewestFirst, 2, {2}},
        // The look-back never reaches the slot after current (here 3).
        {"the look-back's limit", {2, 3, 4}, {}, RingOrder::NewestFirst, 4, {2, 1, 0, 4}},
        {"a ring of one slot", {0, 0, 0}, {}, RingOrder::NewestFirst, 1, {0}},
        {"no limit, nothing walked", {2, 0, 4}, {}, RingOrder::OldestFirst, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> ring = ringOf(c.header.lastSlot, c.blank);
        std::vector<std::int32_t> seen;
        std::vector<std::int32_t> steps;
        bool whole = walkRing(
            c.header, c.order, c.limit,
            [&](std::int32_t slot, std::int32_t step) {
                steps.push_back(step);
                return ring.data() + kCallRecordSize * static_cast<std::size_t>(slot);
            },
            [&](std::int32_t slot, const unsigned char* bytes) {
                EXPECT_EQ(bytes[0], slot + 1) << "the bytes of another slot";
                seen.push_back(slot);
                return true;
            });
        EXPECT_TRUE(whole);
        EXPECT_EQ(seen, c.slots);
        for (std::size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(steps[i], static_cast<int>(i));
        if (c.limit >= c.header.lastSlot + 1) {  // the whole ring: the walk in memory too
            std::vector<std::int32_t> inMemory;
            walkRingBytes(c.header, c.order, ring.data(),
                          [&](std::int32_t slot, const unsigned char*) {
                              inMemory.push_back(slot);
                              return true;
                          });
            EXPECT_EQ(inMemory, c.slots);
        }
    }
}

TEST(StatsRing, EndsWhereTheVisitOrTheReadSays) {
    const StatsHeader header{2, 3, 4};  // full and wrapped: 2, 1, 0, 4, 3 newest first
    std::vector<unsigned char> ring = ringOf(4, {});
    auto inRing = [&](std::int32_t slot, std::int32_t) {
        return ring.data() + kCallRecordSize * static_cast<std::size_t>(slot);
    };
    std::vector<std::int32_t> seen;
    EXPECT_TRUE(walkRing(header, RingOrder::NewestFirst, 5, inRing,
                         [&](std::int32_t slot, const unsigned char*) {
                             seen.push_back(slot);
                             return slot != 0;  // found: the walk ends here
                         }));
    EXPECT_EQ(seen, (std::vector<std::int32_t>{2, 1, 0}));

    // A read that fails at the third slot ends the walk, and says so.
    seen.clear();
    EXPECT_FALSE(walkRing(
        header, RingOrder::NewestFirst, 5,
        [&](std::int32_t slot, std::int32_t step) -> const unsigned char* {
            return step == 2 ? nullptr : inRing(slot, step);
        },
        [&](std::int32_t slot, const unsigned char*) {
            seen.push_back(slot);
            return true;
        }));
    EXPECT_EQ(seen, (std::vector<std::int32_t>{2, 1}));
}

}  // namespace
