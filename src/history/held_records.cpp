/*
 * Walks, judges and copies an open history in pieces, so that memory is bounded by a piece and not
 * by the file's size. The walk is startHeldRecords, then heldRecord and passHeldRecord in turn,
 * with its state in HeldRecords; the judging and the copy are single calls. The walk and the copy
 * can share a handle with another thread, but judgeHeldRecords takes no mutex and needs the handle
 * to itself.
 */
#include "history/held_records.h"

#include <algorithm>
#include <cstring>

#include "platform/return_text.h"
#include "stats/history_file.h"

namespace {

// Some 1 MiB of records at a time.
constexpr std::size_t kPieceRecords = 7489;

APIRET readPiece(HFILE file, std::mutex* reading, std::uint64_t offset, unsigned char* bytes,
                 std::size_t count) {
    // Stays empty when no mutex is given; otherwise it is held until return, so that no other
    // thread's seek comes between this read's seek and its bytes.
    std::unique_lock<std::mutex> lock;
    if (reading != nullptr) lock = std::unique_lock<std::mutex>(*reading);
    return historyReadAt(file, offset, bytes, count);
}

}  // namespace

void startHeldRecords(HeldRecords& held, HFILE file, std::mutex* reading, std::uint64_t soundEnd) {
    held.file = file;
    held.reading = reading;
    held.soundEnd = soundEnd;
    held.next = 0;
    held.count = held.at = 0;
    held.failure.clear();
}

// Gives the same record until passHeldRecord moves on. The pointer is into held.piece, so it holds
// good only until a later call loads the next piece. A piece without a sound record leaves at and
// count both 0, and the loop reads on.
const unsigned char* heldRecord(HeldRecords& held) {
    while (held.at == held.count) {
        if (!held.failure.empty() || held.next >= held.soundEnd) return nullptr;
        const auto records = static_cast<std::size_t>(
            std::min<std::uint64_t>(kPieceRecords, held.soundEnd - held.next));
        held.piece.resize(records * kHistoryRecordSize);
        unsigned char* bytes = held.piece.data();
        const APIRET rc = readPiece(held.file, held.reading, historyRecordOffset(held.next), bytes,
                                    held.piece.size());
        if (rc != NO_ERROR) {
            held.failure = returnCodeText(rc);
            return nullptr;
        }
        // Every record before soundEnd that fails its check is damage: the
        // sound ones are moved together, in their order.
        std::size_t kept = 0;
        RecordTally tally = startTally(held.next);
        tallyRecords(tally, bytes, records, [&](std::size_t index, std::size_t count) {
            // A stretch may overlap its new place: of records 0 to 4 with 2 damaged, 3 and 4 move
            // to places 2 and 3, and kept ends at 4.
            std::memmove(bytes + kept * kHistoryRecordSize, bytes + index * kHistoryRecordSize,
                         count * kHistoryRecordSize);
            kept += count;
        });
        // Counts the records read, not those kept: next is a place in the file.
        held.next += records;
        held.count = kept;
        held.at = 0;
    }
    return held.piece.data() + held.at * kHistoryRecordSize;
}

// size must be at least kHistoryHeaderSize, or the unsigned subtraction wraps. Bytes after the
// last whole record are not read; verdictOf is given size to reckon with them. A failed read
// leaves verdict untouched.
std::string judgeHeldRecords(HFILE file, std::uint64_t size, HistoryVerdict& verdict) {
    const std::uint64_t records = (size - kHistoryHeaderSize) / kHistoryRecordSize;
    std::vector<unsigned char> piece(
        static_cast<std::size_t>(std::min<std::uint64_t>(kPieceRecords, records)) *
        kHistoryRecordSize);
    RecordTally tally = startTally(0);
    for (std::uint64_t at = 0; at < records;) {
        const auto count =
            static_cast<std::size_t>(std::min<std::uint64_t>(kPieceRecords, records - at));
        const APIRET rc =
            historyReadAt(file, historyRecordOffset(at), piece.data(), count * kHistoryRecordSize);
        if (rc != NO_ERROR) return returnCodeText(rc);
        tallyRecords(tally, piece.data(), count, [](std::size_t, std::size_t) {});
        at += count;
    }
    verdict = verdictOf(tally, size);
    return {};
}

OutputResult copyHistoryFile(HFILE file, std::mutex* reading, std::uint64_t size,
                             const std::string& name, const std::string& historyPath) {
    std::uint64_t at = 0;
    APIRET rc = NO_ERROR;
    OutputResult result = writeOutputPieces(
        name,
        [&](std::string& piece) {
            const auto count =
                static_cast<std::size_t>(std::min<std::uint64_t>(size - at, 1u << 20));
            piece.resize(count);
            rc =
                readPiece(file, reading, at, reinterpret_cast<unsigned char*>(piece.data()), count);
            if (rc != NO_ERROR) return PieceStep::giveUp;
            at += count;
            return at < size ? PieceStep::more : PieceStep::last;
        },
        {});
    // The piece function can only say that it gives up, so the reason is kept in rc and put into
    // the message here.
    if (rc != NO_ERROR) result.message = "cannot read " + historyPath + ": " + returnCodeText(rc);
    return result;
}
