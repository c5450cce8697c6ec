// Reading and writing the history through the Dos* calls: the pieces the
// run's append, the viewer's reader, --history-init, --import and --rebuild
// share.  Every call gives its failure as a return code; the callers put it
// in words (returnCodeText).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "stats/history_format.h"
#include "stats/stats_read.h"

// Reads count bytes at offset; ERROR_READ_FAULT when the file ends first.
APIRET historyReadAt(HFILE file, std::uint64_t offset, unsigned char* bytes, std::size_t count);
// Writes count bytes at offset.
APIRET historyWriteAt(HFILE file, std::uint64_t offset, const unsigned char* bytes,
                      std::size_t count);
// The size of the file (the position is moved).
APIRET historyFileSize(HFILE file, std::uint64_t* size);

// The encoded records of calls, one after the other.
std::vector<unsigned char> encodeHistoryCalls(const std::vector<HistoryCall>& calls);

// A whole new file called name, with bytes, put in place only once written
// and synced: it appears whole or not at all, on every file system.
// ERROR_FILE_EXISTS when name is taken; nothing is ever written over an
// existing file (but see replace_file.h, placeAsNew, for a file system with
// no way to name a file that refuses a taken name).
APIRET writeNewFile(const std::string& name, const std::vector<unsigned char>& bytes);

// A history read for a view, --rebuild or --import: its sound calls,
// oldest first; the damaged records (verdict.damage) and the torn tail are
// left out.
struct HistoryRead {
    HistoryVerdict verdict;
    std::vector<HistoryCall> calls;
};

// Opens name read-only, denying writers while it reads (a run's append waits
// for no one: it leaves the history to the next run), and reads it whole.
// ERROR_FILE_NOT_FOUND when there is no history.
APIRET readHistoryFile(const std::string& name, HistoryRead& history);

// The same for the views: the calls as the ring's are held, slot -1, less
// those kept out of the ring (they stay out of every list).
APIRET readHistoryCalls(const std::string& name, HistoryVerdict& verdict,
                        std::vector<StoredCall>& calls);

// The history read for a count, without holding its calls, in up to parts
// parts at once, each on a thread of its own (a part of the records in
// order; fewer parts for a short history): take(part, records, count) is
// handed each part's sound records (140 bytes each, kept-out ones among
// them) a stretch at a time, in order; the records that fail their check
// are skipped, and the verdict says which were damage and where the torn
// tail begins.  The parts that count are the first partsCounted (all of
// them, once read).  Then, while the file is still held, the newest
// tailCalls of the sound records not kept out of the ring are read again
// into tail (slot -1, oldest first), to be joined with the ring.  On a
// failure, what take made of the records is void.
APIRET scanHistoryFile(const std::string& name, std::size_t parts, std::size_t tailCalls,
                       HistoryVerdict& verdict,
                       const std::function<void(std::size_t part, const unsigned char* records,
                                                std::size_t count)>& take,
                       std::vector<StoredCall>& tail, std::size_t& partsCounted);
