// The soundness rule on a head and a size, without a file: the header's
// bounds and the length its ring needs (whole files through both programs:
// stats_soundness_test.cpp; each problem's words: viewer_check_test.cpp).
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "stats/stats_check.h"
#include "stats/stats_format.h"

namespace {

TEST(StatsCheck, HeaderBoundsDecideSoundness) {
    struct Case {
        StatsHeader header;
        bool sound;
    } cases[] = {
        {{0, 0, 1000}, true},  {{1000, 0, 1000}, true}, {{0, 1000, 1000}, true},
        {{0, 0, 0}, true},     {{0, 0, -1}, false},     {{-1, 0, 1000}, false},
        {{0, -1, 1000}, false}, {{1001, 0, 1000}, false}, {{0, 1001, 1000}, false},
        {{INT_MIN, INT_MIN, INT_MIN}, false},
    };
    for (const Case& c : cases) {
        StatsHead head;
        head.header = c.header;
        unsigned char bytes[kStatsHeadSize];
        encodeStatsHead(head, bytes);
        StatsVerdict verdict = checkStatsFile(bytes, kStatsHeadSize, kNewStatsFileSize);
        EXPECT_EQ(verdict.state, c.sound ? StatsState::Sound : StatsState::Damaged)
            << c.header.current << "/" << c.header.oldest << "/" << c.header.lastSlot;
        EXPECT_EQ(verdict.problems.empty(), c.sound);
    }
}

TEST(StatsCheck, RingLengthDoesNotOverflow) {
    EXPECT_EQ(expectedStatsFileSize(1000), 132496u);
    EXPECT_EQ(expectedStatsFileSize(0), 496u);
    EXPECT_EQ(expectedStatsFileSize(INT_MAX), 364 + 132ULL * (static_cast<std::uint64_t>(INT_MAX) + 1));
    EXPECT_EQ(expectedStatsFileSize(-1), 0u);
}

TEST(StatsCheck, OnlyAZeroSizeIsEmpty) {
    unsigned char head[kStatsHeadSize] = {};
    EXPECT_EQ(checkStatsFile(head, 0, 0).state, StatsState::Empty);
    EXPECT_EQ(checkStatsFile(head, 1, 1).state, StatsState::Damaged);
    // All zero with a one-slot ring: header 0, 0, 0 and nothing set.
    EXPECT_EQ(checkStatsFile(head, kStatsHeadSize, 496).state, StatsState::Sound);
}

}  // namespace
