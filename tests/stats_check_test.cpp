// The soundness rule on a head and a size, without a file: the header's
// bounds and the length its ring needs (whole files through both programs:
// stats_soundness_test.cpp; each problem's words: viewer_check_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "stats/stats_check.h"
#include "stats/stats_format.h"

namespace {

TEST(StatsCheck, HeaderBoundsDecideSoundness) {
    struct Case {
        StatsHeader header;
        bool sound;
    } cases[] = {
        {{0, 0, 1000}, true},     {{1000, 0, 1000}, true},
        {{0, 1000, 1000}, true},  {{0, 0, 0}, true},
        {{0, 0, -1}, false},      {{-1, 0, 1000}, false},
        {{0, -1, 1000}, false},   {{1001, 0, 1000}, false},
        {{0, 1001, 1000}, false}, {{INT_MIN, INT_MIN, INT_MIN}, false},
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
    EXPECT_EQ(expectedStatsFileSize(INT_MAX),
              364 + 132ULL * (static_cast<std::uint64_t>(INT_MAX) + 1));
    EXPECT_EQ(expectedStatsFileSize(-1), 0u);
}

// Holding nothing yet: empty, or a first initialisation stopped before its
// head was written (zero head; the ring, slot 0 perhaps holding the record).
TEST(StatsCheck, FilesThatHoldNothingYet) {
    std::vector<unsigned char> file(kNewStatsFileSize, 0);
    file[ringSlotOffset(0) + 5] = 7;  // a record in slot 0
    struct Case {
        const char* name;
        std::size_t size;
        std::size_t changedAt;  // a non-zero byte there; 0: none
        StatsState state;
    } cases[] = {
        {"empty", 0, 0, StatsState::Empty},
        {"one byte", 1, 0, StatsState::Damaged},
        {"zero head only", kStatsHeadSize, 0, StatsState::Damaged},
        {"zero head and slot 0", 496, 0, StatsState::Empty},
        {"zero head, slot 0 and blank ring", kNewStatsFileSize, 0, StatsState::Empty},
        // Something after slot 0: a one-slot ring (header 0, 0, 0) with more past it.
        {"zero head, a byte in slot 1", kNewStatsFileSize, ringSlotOffset(1) + 3,
         StatsState::Sound},
        // Longer than a new file: never written by an initialisation.
        {"zero head, longer than a new file", kNewStatsFileSize + 1, 0, StatsState::Sound},
        // A head that counts anything was written by a session.
        {"a counted call", 496, 92 + 36, StatsState::Sound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> bytes = file;
        bytes.resize(std::max<std::size_t>(c.size, 1), 0);
        if (c.changedAt) bytes[c.changedAt] = 1;
        std::size_t headBytes = std::min(c.size, kStatsHeadSize);
        EXPECT_EQ(statsVerdictNeedsWholeFile(bytes.data(), headBytes, c.size),
                  c.size > kStatsHeadSize && c.size <= kNewStatsFileSize && c.changedAt != 92 + 36);
        EXPECT_EQ(checkStatsFile(bytes.data(), c.size, c.size).state, c.state);
    }
}

}  // namespace
