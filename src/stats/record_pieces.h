// Fixed-size records of a file read a piece at a time into one small
// buffer, walking either way: the run's append looks at the history's last
// records and the statistics file's ring more than once, and never holds
// either whole (fresh memory costs a run more than the reads it saves).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/dos.h"

// Records in a piece: 128 history records are 17,920 bytes, 128 ring slots
// 16,896.
constexpr std::size_t kPieceRecords = 128;

// Record i of file (lo <= i < hi) lies at offset + i * size.
struct RecordPieces {
    HFILE file = 0;
    std::uint64_t offset = 0;
    std::size_t size = 0;
    std::uint64_t lo = 0, hi = 0;
    std::vector<unsigned char> buffer;  // the piece read last
    std::uint64_t from = 0, to = 0;     // the records it holds
};

RecordPieces recordPieces(HFILE file, std::uint64_t offset, std::size_t size, std::uint64_t lo,
                          std::uint64_t hi);

// The bytes of record index (lo <= index < hi), from the piece that holds
// it: read anew when the buffer does not, reaching back from it when
// backward (a walk newest first), on from it otherwise, kPieceRecords at
// most and never past lo or hi.  The bytes stay valid until the next call.
// nullptr, *rc set, when the read fails (ERROR_READ_FAULT: the file ends
// first).
const unsigned char* pieceRecord(RecordPieces& pieces, std::uint64_t index, bool backward,
                                 APIRET* rc);
