/*
 * Keeps a window of up to kPieceRecords records in one buffer and refills it only when the index
 * asked for falls outside from..to.
 */
#include "stats/record_pieces.h"

#include <algorithm>

#include "stats/history_file.h"

RecordPieces recordPieces(HFILE file, std::uint64_t offset, std::size_t size, std::uint64_t lo,
                          std::uint64_t hi) {
    RecordPieces pieces;
    pieces.file = file;
    pieces.offset = offset;
    pieces.size = size;
    pieces.lo = lo;
    pieces.hi = hi;
    return pieces;
}

const unsigned char* pieceRecord(RecordPieces& pieces, std::uint64_t index, bool backward,
                                 APIRET* rc) {
    if (index < pieces.from || index >= pieces.to) {
        // With lo 0, a backward call for index 999 reads records 872 to 999, so the next 127 steps
        // down need no read; index 50 gives 0 to 50, the test keeping the unsigned subtraction
        // from wrapping.
        const std::uint64_t from =
            backward
                ? std::max(pieces.lo, index + 1 >= kPieceRecords ? index + 1 - kPieceRecords : 0)
                : index;
        const std::uint64_t to = backward ? index + 1 : std::min(pieces.hi, index + kPieceRecords);
        pieces.buffer.resize(kPieceRecords * pieces.size);
        // Emptied before the read, which may overwrite part of the buffer: after a failure no
        // index counts as held, and the next call reads again.
        pieces.from = pieces.to = 0;
        *rc = historyReadAt(pieces.file, pieces.offset + from * pieces.size, pieces.buffer.data(),
                            static_cast<std::size_t>(to - from) * pieces.size);
        if (*rc != NO_ERROR) return nullptr;
        pieces.from = from;
        pieces.to = to;
    }
    return pieces.buffer.data() + static_cast<std::size_t>(index - pieces.from) * pieces.size;
}
