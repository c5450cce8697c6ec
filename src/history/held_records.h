// The history an import merges into, read from the file in pieces and never
// held whole: judged as checkHistory judges it, copied as the backup, and
// its sound records handed to a merge in their order, the damaged ones
// passed over.  Reads through one handle seek it: where two threads read at
// once, each piece is read under the one mutex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/output_file.h"
#include "stats/history_format.h"

// The sound records before soundEnd of a history, one piece at a time.
struct HeldRecords {
    HFILE file = 0;
    std::mutex* reading = nullptr;     // held while a piece is read, where the handle is shared
    std::uint64_t soundEnd = 0;        // one past the last sound record
    std::uint64_t next = 0;            // the record the next piece begins with
    std::vector<unsigned char> piece;  // the sound records of the piece read last
    std::size_t count = 0, at = 0;     // how many it holds, and the next of them
    std::string failure;               // why a read failed (no record after it), or ""
};

// Starts at the first record of the history open as file.
void startHeldRecords(HeldRecords& held, HFILE file, std::mutex* reading, std::uint64_t soundEnd);
// The next sound record, read when its piece is reached; nullptr past the
// last, or once a read failed (held.failure says why).
const unsigned char* heldRecord(HeldRecords& held);
// On past the record heldRecord gave.
inline void passHeldRecord(HeldRecords& held) { ++held.at; }

// Judges the records of a history of size bytes whose header is sound,
// read in pieces, into verdict (as checkHistory judges the whole file); ""
// or why a read failed.
std::string judgeHeldRecords(HFILE file, std::uint64_t size, HistoryVerdict& verdict);

// The first size bytes of file, the history exactly as it is, copied in
// pieces into name (writeOutputPieces: put in place whole, or not at all).
// A read that fails gives up the copy, said as "cannot read HISTORY: WHY".
OutputResult copyHistoryFile(HFILE file, std::mutex* reading, std::uint64_t size,
                             const std::string& name, const std::string& historyPath);
