// The import's new history made while the logs are still read: byte for byte
// what the merge of the whole reading makes, or given up on when a part or
// the ring holds a call that ended before the calls already written.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "history/held_records.h"
#include "history/import_merge.h"
#include "history/import_stream.h"
#include "platform/dos.h"
#include "stats/history_format.h"
#include "support/test_util.h"

namespace {

// A call that ended at minute k of December 2026, told apart by tag.
CallRecord callEndingAt(int k, int tag) {
    // Dates go up with the minute as plain numbers while k stays inside the month, that is below
    // 31 * 1440 = 44640. For k = 1500, k / 1440 is 1, so endDate is 260012 + 200 = 260212, the
    // 2nd, and endTime is 60.
    CallRecord record;
    record.node = 1;
    record.endDate = 260012 + (1 + k / 1440) * 100;  // YYDDMM
    record.endTime = k % 1440;
    // Two calls may end in the same minute; the tag makes their records differ, so a swap of equal
    // ends shows up in the compared bytes.
    record.logStart = static_cast<std::uint32_t>(tag);
    return record;
}

// The call goes through the stored record's encoding, and its end is taken from those encoded
// bytes, so that the sort key and the record written cannot disagree.
ImportedCall imported(int k, int tag, bool leftOut = false) {
    ImportedCall call;
    unsigned char bytes[kCallRecordSize];
    encodeCallRecord(callEndingAt(k, tag), bytes);
    encodeHistoryRecordFrom(bytes, HistoryImported, call.record);
    call.end = endOfRecord(call.record);
    call.leftOut = leftOut;
    return call;
}

// Calls ending at the minutes from first on, step apart; tags from tag on.
std::vector<ImportedCall> calls(int count, int first, int step, int tag) {
    // calls(3, 10, 5, 100) gives ends 10, 15 and 20 with tags 100, 101 and 102.
    std::vector<ImportedCall> out;
    for (int i = 0; i < count; ++i) out.push_back(imported(first + i * step, tag + i));
    return out;
}

// Records are laid down in the order of ends, unsorted, because a case may need held calls that
// are out of order.
std::string heldHistory(const std::vector<int>& ends) {
    std::string bytes(kHistoryHeaderSize + ends.size() * kHistoryRecordSize, '\0');
    auto* at = reinterpret_cast<unsigned char*>(bytes.data());
    encodeHistoryHeader(at);
    for (std::size_t i = 0; i < ends.size(); ++i) {
        unsigned char record[kCallRecordSize];
        // Tags from 900000 on lie above every tag the cases give to imported calls, so a held
        // record is never byte for byte equal to a new one.
        encodeCallRecord(callEndingAt(ends[i], 900000 + static_cast<int>(i)), record);
        encodeHistoryRecordFrom(record, 0, at + historyRecordOffset(i));
    }
    return bytes;
}

// A history with the held records of ends, in a file of its own, open for
// the merges to read as the import reads it: a piece at a time.
struct HeldFile {
    explicit HeldFile(const std::vector<int>& ends) {
        // The file has to be there before the open, which fails rather than creating one. A failed
        // open is only kept in rc, so a test checks rc before it uses the handle.
        tb::writeFile(dir.file("callhist.dat"), heldHistory(ends));
        ULONG action = 0;
        rc = DosOpen(dir.file("callhist.dat").c_str(), &file, &action, 0, FILE_NORMAL,
                     OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                     OPEN_ACCESS_READONLY | OPEN_SHARE_DENYWRITE, nullptr);
        // Counted in records, not bytes; 0 for a history that is only a header.
        soundEnd = ends.size();
    }
    ~HeldFile() {
        // This body runs before the members are destroyed, so the handle is closed while dir still
        // exists.
        if (rc == NO_ERROR) DosClose(file);
    }
    // A copy would close the same handle a second time.
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    tb::ScopedTempDir dir;
    HFILE file = 0;
    APIRET rc = NO_ERROR;
    std::uint64_t soundEnd = 0;
};

struct Case {
    const char* name;
    std::vector<std::vector<std::vector<ImportedCall>>> logs;  // by log, its parts' calls
    std::vector<int> held;                                     // the held records' ends
    std::vector<ImportedCall> ring;
    bool ringLate;  // the ring comes once the first piece is made
    // Also set where nothing is left to write, as when every call is left out.
    bool givenUp;
};

// Ends are picked so that each outcome follows from the minutes. Where a later part ends too
// early, the log's first part covers 100 to 9099 and its second 50 to 59: by the time the second
// is reached, later calls are already written.
std::vector<Case> cases() {
    const std::vector<int> none;
    // Used with a late ring call ending at 2500. The log calls beside it end at 2093 or earlier,
    // or from 6000 on, so it is the held calls at 3000, written in the first piece, that make the
    // ring too late.
    std::vector<int> heldEarly(9000, 3000);
    heldEarly.push_back(5000);  // more than a piece of held calls, the last one later
    std::vector<ImportedCall> withLeftOut = calls(300, 0, 7, 5000);
    // Leaves out indexes 0, 3, 6 and so on: 100 of the 300 calls.
    for (std::size_t i = 0; i < withLeftOut.size(); i += 3) withLeftOut[i].leftOut = true;
    return {
        {"logs abreast, in order",
         {{calls(4000, 0, 3, 0), calls(4000, 12000, 3, 10000), calls(10, 24000, 1, 20000)},
          {calls(5000, 1, 2, 30000), calls(5000, 10001, 2, 40000)}},
         none,
         {},
         false,
         false},
        {"equal ends across logs and parts, earlier log first",
         {{calls(100, 0, 1, 0), calls(100, 99, 1, 1000)}, {calls(200, 0, 1, 2000)}},
         none,
         {},
         false,
         false},
        {"a log's later part ends before what was written",
         {{calls(9000, 100, 1, 0), calls(10, 50, 1, 10000)}, {calls(10, 100, 1, 20000)}},
         none,
         {},
         false,
         true},
        {"out of order within a part, sorted there",
         {{{imported(30, 1), imported(10, 2), imported(20, 3)}, calls(5, 40, 1, 10)}},
         none,
         {},
         false,
         false},
        {"held calls keep their order, new ones before the first that ended later",
         {{calls(3000, 0, 5, 0), calls(3000, 15000, 5, 5000)}, {calls(20, 7, 1000, 9000)}},
         {4, 3, 9000, 100, 16000, 30000},
         {},
         false,
         false},
        {"the ring after everything written",
         {{calls(9000, 0, 1, 0)}},
         none,
         calls(10, 20000, 1, 50000),
         true,
         false},
        {"the ring there from the start, among the logs' calls",
         {{calls(9000, 0, 2, 0)}},
         none,
         calls(10, 100, 1000, 50000),
         false,
         false},
        {"the ring late, ending before calls written",
         {{calls(9000, 0, 1, 0)}},
         none,
         calls(1, 5, 1, 50000),
         true,
         true},
        {"the ring late, ending before a held call written",
         {{withLeftOut, calls(50, 6000, 1, 7000)}},
         heldEarly,
         calls(1, 2500, 1, 50000),
         true,
         true},
        {"left-out calls skipped",
         {{withLeftOut, calls(50, 3000, 1, 7000)}},
         {1, 2000},
         {},
         false,
         false},
        {"every call left out: nothing to write",
         {{{imported(1, 1, true)}, {imported(2, 2, true)}}},
         {5},
         {},
         false,
         true},
    };
}

// The reference result. It starts its own HeldRecords, so the held calls are read from the
// beginning again whatever an earlier merge has read through the same handle.
std::string mergedWhole(HeldFile& history, std::vector<ImportPart> parts) {
    HistoryMerge merge;
    HeldRecords held;
    startHeldRecords(held, history.file, nullptr, history.soundEnd);
    startHistoryMerge(merge, held, parts);
    std::string out, piece;
    // The append sits in the loop's increment, which runs before the condition is tested, so the
    // piece returned with the last step is added too.
    for (PieceStep step = PieceStep::more; step == PieceStep::more; out += piece) {
        piece.clear();
        step = nextHistoryPiece(merge, piece);
        EXPECT_NE(PieceStep::giveUp, step);
    }
    return out;
}

// Each case's calls go through the streamed merge and, unless it should give up, through the whole
// merge as well; the two outputs must match in every byte.
TEST(ImportStreamTest, TheWholeMergesBytesOrGivenUp) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        std::vector<PartPlan> plans;
        std::vector<ImportPart> parts;
        for (std::size_t log = 0; log < c.logs.size(); ++log)
            for (const std::vector<ImportedCall>& part : c.logs[log]) {
                plans.push_back(PartPlan{log, 0, 0, 0});
                parts.push_back(ImportPart{log, part});
            }
        // The ring takes the number after the last log's, so it shares none with a log: with two
        // logs, 0 and 1, it is 2.
        ImportPart ring{c.logs.size(), c.ring};
        HeldFile history(c.held);
        ASSERT_EQ(NO_ERROR, history.rc);
        // Copied before the stream is handed any part, so the expected bytes do not depend on what
        // the stream does with its own.
        std::vector<ImportPart> whole = parts;
        whole.push_back(ring);

        StreamMerge stream;
        HeldRecords held;
        startHeldRecords(held, history.file, nullptr, history.soundEnd);
        startStreamMerge(stream, held, plans, c.logs.size());
        // Parts arrive last to first, so a merge that relied on their order of arrival would fail
        // here. Testing i before the decrement keeps the unsigned index from wrapping below zero.
        for (std::size_t i = parts.size(); i-- > 0;) streamPartRead(stream, i, parts[i], true);
        bool ringIn = !c.ringLate;
        if (ringIn) streamRingRead(stream, ring);
        std::string out, piece;
        PieceStep step = PieceStep::more;
        for (bool first = true; step == PieceStep::more; first = false, out += piece) {
            piece.clear();
            // A late ring is handed over just before the second piece. This needs a first piece
            // that is not the last, which is why the late cases have at least 9000 calls to write.
            if (!first && !ringIn) {
                streamRingRead(stream, ring);
                ringIn = true;
            }
            step = nextStreamPiece(stream, piece);
        }
        // Pieces made before giving up are not compared; only the final step counts.
        if (c.givenUp) {
            EXPECT_EQ(PieceStep::giveUp, step);
            continue;
        }
        ASSERT_EQ(PieceStep::last, step);
        const std::string expected = mergedWhole(history, whole);
        ASSERT_EQ(expected.size(), out.size());
        // Compared as a bool so that a failure does not print both long binary strings.
        EXPECT_TRUE(expected == out) << "the bytes differ from the whole merge's";
    }
}

// A part that could not be read ends the merge where it waits for it.
TEST(ImportStreamTest, APartNotReadGivesUp) {
    std::vector<PartPlan> plans = {PartPlan{0, 0, 0, 0}, PartPlan{0, 0, 0, 0}};
    // The first part is long and readable, the second empty and reported below as not read. Both
    // belong to log 0, so the second is wanted only once the first is used up.
    std::vector<ImportPart> parts = {ImportPart{0, calls(9000, 0, 1, 0)}, ImportPart{0, {}}};
    HeldFile history({});
    ASSERT_EQ(NO_ERROR, history.rc);
    StreamMerge stream;
    HeldRecords held;
    startHeldRecords(held, history.file, nullptr, history.soundEnd);
    startStreamMerge(stream, held, plans, 1);
    streamPartRead(stream, 0, parts[0], true);
    streamPartRead(stream, 1, parts[1], false);
    std::string piece;
    PieceStep step = PieceStep::more;
    // Pieces may still come from the first part, so their number is left open; the check after the
    // loop tells giving up from a normal end.
    while (step == PieceStep::more) {
        piece.clear();
        step = nextStreamPiece(stream, piece);
    }
    EXPECT_EQ(PieceStep::giveUp, step);
}

}  // namespace
