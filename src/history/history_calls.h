// The calls a view counts when the board keeps a history: the history's,
// then the ring's calls it does not hold (stored since the last run that
// could write it, or while an import held it), in ring order.  A call the
// ring holds too keeps its ring slot.  Sessions kept out of the ring
// (no-show list 1) stay out of the views, as they stay out of the ring.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "stats/history_format.h"
#include "stats/ring_sessions.h"
#include "stats/stats_read.h"

struct HistorySeen {
    bool present = false;  // a sound history was read
    std::string path;      // where it was looked for
    // For standard error: why it was not used, or the damaged records its
    // reading skipped; "" when it was read whole, or is missing.
    std::string note;
    std::size_t held = 0;           // calls the history held
    std::vector<StoredCall> calls;  // history, then ring; slot -1: the history's alone
};

// The damaged records a reading of the history at path skipped, and where,
// in a sentence; "" when there were none.
std::string historyDamageNote(const std::string& path, const HistoryVerdict& verdict);

// Reads the history at path (waiting a little while a node's run appends to
// it) and joins it with ring, the statistics file's stored calls.
HistorySeen joinHistory(const std::string& path, const std::vector<StoredCall>& ring);

// How many of the history's newest calls (those not kept out of the ring)
// scanHistoryFile hands back as its tail: a run appends at most a ring and
// one call, so twice the ring and two.
std::size_t ringTailSize(const std::vector<StoredCall>& ring);

// The ring's calls, to be looked for among the history's: held marks those
// the history holds (the same-session rule), wherever they stand in it (an
// import merges calls in the order they ended, so a ring call may be held
// far from the end).  A call that ends outside the ring's first and last
// end is none of them: one comparison, and a look-up for the others.
struct RingJoin {
    explicit RingJoin(const std::vector<StoredCall>& ring);
    std::vector<char> held;  // by place in ring
    std::vector<unsigned char> bytes;
    RingSessions sessions;
    // The place in ring of the same session as record; -1 when none.
    std::ptrdiff_t find(const CallRecord& record) const;
    std::ptrdiff_t find(const unsigned char record[kCallRecordSize]) const;
};

// Gives the calls that the ring holds too their ring slot and marks them
// held in join.
void joinRing(StoredCall* calls, std::size_t count, const std::vector<StoredCall>& ring,
              RingJoin& join);

// Reads the history at path for a count, without a list of its calls, in
// up to parts parts at once (scanHistoryFile), waiting as joinHistory
// does: take(part, records, count) is handed each part's sound records.
// Returns how many parts count, and which of ring's calls the history
// holds (the others are to be counted after its calls); none when there is no history, or it cannot
// be read (seen.note says why): restart has then been called, and only the ring counts.
struct HistoryScanned {
    std::size_t parts = 0;       // parts 0 to parts - 1 count, in that order
    std::vector<char> ringHeld;  // by place in ring: the history holds it
};
std::optional<HistoryScanned> scanHistory(
    const std::string& path, const std::vector<StoredCall>& ring, std::size_t parts,
    HistorySeen& seen,
    const std::function<void(std::size_t part, const unsigned char* records, std::size_t count)>&
        take,
    const std::function<void()>& restart);

// The --check line of the history at path, waiting as joinHistory does:
// sound, or damaged and where, and its torn tail; "" when there is none.
// *sound is false when it cannot be read, is not a history, holds damaged
// records or more than a cut write leaves at its end.
std::string checkHistoryText(const std::string& path, bool* sound);

// Reads the history at path from its end back, for a view that shows only
// the newest calls, waiting as joinHistory does: take(record, ringAt) is
// handed the sound records not kept out of the ring, newest first (ringAt:
// the place in ring of the same session, or -1), while it returns true.
// The reading goes on past that while some of ring's calls are not found
// yet (needRing; they may stand anywhere in the history), and to the first
// record with toStart.  Returns which of ring's calls the history holds, and
// whether it was read back to its start: then seen.held and seen.note are
// those of a whole reading; else held is 0 and damage further back is not
// seen.  None when there is no history, or it cannot be read (seen.note
// says why): restart has then been called.  restart is also called before
// each new attempt while a node's run holds the history.
struct HistoryNewest {
    std::vector<char> ringHeld;  // by place in ring: the history holds it
    bool whole = false;          // read back to its first record
};
std::optional<HistoryNewest> scanHistoryNewest(
    const std::string& path, const std::vector<StoredCall>& ring, bool needRing, bool toStart,
    HistorySeen& seen,
    const std::function<bool(const unsigned char* record, std::ptrdiff_t ringAt)>& take,
    const std::function<void()>& restart);
