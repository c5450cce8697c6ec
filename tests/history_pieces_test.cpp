// The run's append reads the history's last records and the statistics
// file's ring a piece at a time (stats/record_pieces.h): a torn tail or a
// damaged record on either side of a piece's edge, and a ring whose calls
// run across its last slot, judged and caught up as when they were read
// whole.  Every run and view runs under a fixed clock.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "record/call_record.h"
#include "stats/history_format.h"
#include "stats/history_tail.h"
#include "stats/record_pieces.h"
#include "stats/stats_format.h"
#include "support/caller_sessions.h"
#include "support/history_board.h"
#include "support/node.h"
#include "support/stats_bytes.h"
#include "support/test_util.h"

namespace {

// Calls of 2025, one a minute, from a log whose node's clock ran ahead:
// an import puts them after the runs' calls of 2024, and the run's look
// for the ring's calls passes over them (none ended before those).
std::string laterRecords(std::size_t count) {
    return tb::importedRecords(count, "LATER", 250101, 1);
}

const char* const kStatsName = "callerlg.dat";

#define REQUIRE_FAKETIME() \
    if (!tb::fileExists(tb::kFaketimeBinary)) GTEST_SKIP() << "faketime is not installed"

// A board of two nodes with a history, no session kept out of the ring.
struct PiecesBoard {
    tb::Node board;
    tb::BoardLogs logs;
    std::vector<tb::BoardCall> calls = tb::boardCalls(2, 14, 1);
    std::size_t ran = 0;

    explicit PiecesBoard(std::size_t runs) {
        EXPECT_EQ(0, board.view({"--history-init"}).status);
        while (ran < runs) runNext();
    }
    tb::RunResult runNext() {
        logs.add(board, calls[ran]);
        tb::RunResult r = tb::runAtEnd(board, calls[ran++]);
        EXPECT_EQ(0, r.status) << r.out;
        return r;
    }
    std::string history() const { return board.read(kHistoryFileName); }
    void setHistory(const std::string& bytes) const {
        tb::writeFile(board.workFile(kHistoryFileName), bytes);
    }
};

// The history after a run that stored one call: before up to keep, then
// that call's record, sound and in the ring.
void expectAppendedAfter(const PiecesBoard& b, const std::string& before, std::size_t keep) {
    const std::string after = b.history();
    ASSERT_EQ(keep + kHistoryRecordSize, after.size());
    EXPECT_TRUE(after.compare(0, keep, before, 0, keep) == 0) << "a record before it changed";
    const unsigned char* last = reinterpret_cast<const unsigned char*>(after.data()) + keep;
    EXPECT_EQ(1u, soundRecordsIn(last, kHistoryRecordSize));
    HistoryCall call;
    ASSERT_TRUE(decodeHistoryRecord(last, &call));
    EXPECT_EQ(0, call.flags);
    EXPECT_EQ(b.calls[b.ran - 1].user, std::string(call.record.user));
}

TEST(HistoryPiecesTest, TornTailsAndDamageOnEitherSideOfAPiecesEdge) {
    REQUIRE_FAKETIME();
    // The window of the last kHistoryTailRecords records is judged in
    // pieces of kPieceRecords from its first record on, and looked at in
    // pieces reaching back from its end: the cases lie at and beside the
    // edges of both, and at the window's own first record and before it.
    constexpr std::size_t kLater = kHistoryTailRecords + 100;
    const std::size_t torn[] = {1,
                                kPieceRecords - 1,
                                kPieceRecords,
                                kPieceRecords + 1,
                                2 * kPieceRecords + 1,
                                kHistoryTailRecords - 1};
    const std::size_t damagedBack[] = {kPieceRecords, kPieceRecords + 1, 2 * kPieceRecords,
                                       kHistoryTailRecords, kHistoryTailRecords + 1};
    for (std::size_t n : torn) {
        SCOPED_TRACE("a torn tail of " + std::to_string(n) + " records");
        PiecesBoard b(6);
        std::string history = b.history() + laterRecords(kLater);
        const std::size_t sound = history.size() - n * kHistoryRecordSize;
        for (std::size_t at = sound; at < history.size(); at += kHistoryRecordSize)
            history[at + 40] ^= 0x10;
        b.setHistory(history);
        tb::RunResult run = b.runNext();
        EXPECT_EQ(std::string::npos, run.out.find("History ")) << run.out;
        expectAppendedAfter(b, history, sound);
    }
    for (std::size_t back : damagedBack) {
        SCOPED_TRACE("a damaged record " + std::to_string(back) + " records from the end");
        PiecesBoard b(6);
        std::string history = b.history() + laterRecords(kLater);
        history[history.size() - back * kHistoryRecordSize + 40] ^= 0x10;
        b.setHistory(history);
        tb::RunResult run = b.runNext();
        EXPECT_EQ(std::string::npos, run.out.find("History ")) << run.out;
        expectAppendedAfter(b, history, history.size());
    }
}

// A ring whose stored calls run from its last slots on into its first
// ones, with the newest five missing from the history (runs that could not
// write it): the next run takes exactly those from the ring, in ring
// order, then its own.
TEST(HistoryPiecesTest, TheRingsCallsAcrossItsLastSlotAreCaughtUp) {
    REQUIRE_FAKETIME();
    constexpr std::int32_t kRuns = 12, kFrom = kNewLastSlot - 5, kMissing = 5;
    PiecesBoard b(kRuns);
    const std::string whole = b.history();
    std::string stats = b.board.read(kStatsName);
    StatsHead head = tb::headOf(stats);
    ASSERT_EQ(kNewLastSlot, head.header.lastSlot);
    ASSERT_EQ(0, head.header.oldest);
    ASSERT_EQ(kRuns - 1, head.header.current);
    // Slots 0 to 11 moved to 995, ..., 1000, 0, ..., 5.
    std::string ring = stats;
    for (std::int32_t i = 0; i < kRuns; ++i)
        ring.replace(ringSlotOffset(i), kCallRecordSize, std::string(kCallRecordSize, '\0'));
    for (std::int32_t i = 0; i < kRuns; ++i) {
        const std::int32_t to = (kFrom + i) % (kNewLastSlot + 1);
        ring.replace(ringSlotOffset(to), kCallRecordSize, tb::slotBytes(stats, i));
    }
    head.header.oldest = kFrom;
    head.header.current = (kFrom + kRuns - 1) % (kNewLastSlot + 1);
    unsigned char header[kStatsHeaderSize];
    encodeStatsHeader(head.header, header);
    ring.replace(0, kStatsHeaderSize, reinterpret_cast<const char*>(header), kStatsHeaderSize);
    tb::writeFile(b.board.workFile(kStatsName), ring);
    ASSERT_EQ(tb::ringCalls(stats), tb::ringCalls(ring));
    b.setHistory(whole.substr(0, whole.size() - kMissing * kHistoryRecordSize));

    tb::RunResult run = b.runNext();
    EXPECT_EQ(1, tb::countOf(run.out,
                             "History callhist.dat brought up to date: 5 earlier calls "
                             "taken from the statistics file\n"))
        << run.out;
    expectAppendedAfter(b, whole, whole.size());
}

}  // namespace
