#include "stats/history_tail.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "stats/history_file.h"
#include "stats/ring_sessions.h"
#include "stats/stats_ring.h"

namespace {

// The tail of the window's first end records: its sound ones, the next
// record going at end.
HistoryTail tailUpTo(const TailWindow& window, std::size_t end) {
    HistoryTail tail;
    tail.first = window.first;
    tail.end = end;
    tail.sound = static_cast<std::size_t>(std::count(
        window.sound.begin(), window.sound.begin() + static_cast<std::ptrdiff_t>(end), true));
    tail.soundEnd = historyRecordOffset(window.first + end);
    return tail;
}

bool soundRecord(const unsigned char* record) {
    return soundRecordsIn(record, kHistoryRecordSize) == 1;
}

// Which of calls the history holds (the same-session rule), wherever an
// import may have put them.  An import puts a call before the first record
// that ended later, and the runs append in the order calls end, so a copy
// of a call lies after every record that ended before it, but for records a
// node whose clock was set back stored later.  So the records are looked at
// from the sound end back: the whole tail (where the runs put them), then
// further back a piece at a time, until every call is found or kLookPast
// records in a row ended before the earliest end among the calls still
// missing.  The look costs the records of the ring's time and the imports
// in it, not the history's length.
constexpr std::uint64_t kLookPast = kNewLastSlot + 2;

APIRET findHeld(TailWindow& window, const HistoryTail& tail, const StoredRing& ring,
                std::vector<char>& held) {
    const RingSessions& sessions = ring.sessions;
    const std::size_t count = ring.ends.size();
    held.assign(count, 0);
    // The earliest end among the calls not found; -1 when none can be
    // further back (an end that is no date is never imported).
    auto earliestMissing = [&] {
        std::int64_t earliest = -1;
        for (std::size_t i = 0; i < count; ++i) {
            const std::int64_t end = held[sessions.first[i]] ? -1 : ring.ends[i];
            if (end >= 0 && (earliest < 0 || end < earliest)) earliest = end;
        }
        return earliest;
    };
    std::int64_t earliest = earliestMissing();
    std::size_t missing = 0;  // the calls not found, each session once
    for (std::size_t i = 0; i < count; ++i) missing += sessions.first[i] == i ? 1 : 0;
    std::uint64_t earlier = 0;  // records in a row, newest first, that ended before it
    auto goOn = [&] { return missing > 0 && earliest >= 0 && earlier < kLookPast; };
    auto look = [&](const unsigned char* record) {
        const std::ptrdiff_t at = findSession(sessions, record);
        if (at >= 0 && !held[static_cast<std::size_t>(at)]) {
            held[static_cast<std::size_t>(at)] = 1;
            --missing;
            // The calls of one session share its end: only when that was
            // the earliest can the earliest move.
            if (ring.ends[static_cast<std::size_t>(at)] == earliest) earliest = earliestMissing();
        }
        earlier = endOrder(record) < earliest ? earlier + 1 : 0;
    };
    APIRET rc = NO_ERROR;
    // The whole tail first (where the runs put the calls), its sound
    // records newest first.
    for (std::size_t i = tail.end; i > 0 && missing > 0; --i) {
        if (!window.sound[i - 1]) continue;
        const unsigned char* record = pieceRecord(window.pieces, tail.first + i - 1, true, &rc);
        if (record == nullptr) return rc;
        look(record);
    }
    // Then further back, while calls may still be there.
    for (std::uint64_t i = tail.first; i > 0 && goOn(); --i) {
        const unsigned char* record = pieceRecord(window.pieces, i - 1, true, &rc);
        if (record == nullptr) return rc;
        if (soundRecord(record)) look(record);  // damage names no call
    }
    return NO_ERROR;
}

void append(RingCatchup& catchup, const unsigned char* record, std::uint8_t flags) {
    catchup.bytes.resize(catchup.bytes.size() + kHistoryRecordSize);
    encodeHistoryRecordFrom(record, flags,
                            catchup.bytes.data() + catchup.bytes.size() - kHistoryRecordSize);
    ++catchup.calls;
}

// A run of records that fail their check at from, with sound records after
// it up to soundEnd: it is cut off with them only when every one of those
// is among the calls the run then appends, byte for byte (calls the ring
// still holds, written again where they stood), so that nothing sound is
// lost.  That is what a power cut leaves when it loses one run's write and
// keeps a later one's.  Otherwise the damage stays where it is, and the
// calls go after the last sound record.
APIRET refilledFromRing(TailWindow& window, std::size_t from, std::size_t soundEnd,
                        const RingCatchup& catchup, bool* refilled) {
    *refilled = false;
    std::unordered_map<std::string_view, std::size_t> appended;
    for (std::size_t i = 0; i < catchup.calls; ++i)
        ++appended[std::string_view(
            reinterpret_cast<const char*>(catchup.bytes.data()) + i * kHistoryRecordSize,
            kHistoryRecordSize)];
    APIRET rc = NO_ERROR;
    for (std::size_t i = from; i < soundEnd; ++i) {
        if (!window.sound[i]) continue;
        const unsigned char* record = pieceRecord(window.pieces, window.first + i, false, &rc);
        if (record == nullptr) return rc;
        auto it = appended.find(
            std::string_view(reinterpret_cast<const char*>(record), kHistoryRecordSize));
        if (it == appended.end() || it->second == 0) return NO_ERROR;
        --it->second;
    }
    *refilled = true;
    return NO_ERROR;
}

// How many of the damaged runs nearest the end are tried as a place to cut.
constexpr std::size_t kCutsTried = 16;

}  // namespace

APIRET readStoredRing(HFILE stats, bool ringStored, const CallRecord& record, bool skipRing,
                      StoredRing& ring) {
    encodeCallRecord(record, ring.mine);
    if (ringStored) {
        unsigned char headerBytes[kStatsHeaderSize];
        APIRET rc = historyReadAt(stats, 0, headerBytes, sizeof headerBytes);
        if (rc != NO_ERROR) return rc;
        StatsHeader header = decodeStatsHeader(headerBytes);
        if (header.lastSlot < 0 || header.lastSlot > kNewLastSlot * 1000 || header.current < 0 ||
            header.current > header.lastSlot || header.oldest < 0 ||
            header.oldest > header.lastSlot)
            return ERROR_READ_FAULT;
        const std::int64_t slots = std::int64_t{header.lastSlot} + 1;
        ring.slots = static_cast<std::size_t>(slots);
        ring.pieces = recordPieces(stats, kRingOffset, kCallRecordSize, 0, ring.slots);
        rc = NO_ERROR;
        const bool read = walkRing(
            header, RingOrder::OldestFirst, slots,
            [&](std::int32_t slot, std::int32_t) {
                return pieceRecord(ring.pieces, static_cast<std::uint64_t>(slot), false, &rc);
            },
            [&ring](std::int32_t slot, const unsigned char* bytes) {
                ring.slotOf.push_back(slot);
                addSession(ring.sessions, bytes);
                ring.ends.push_back(endOrder(bytes));
                return true;
            });
        if (!read) return rc;
    }
    ring.calls = ring.slotOf.size();
    if (skipRing) {
        addSession(ring.sessions, ring.mine);
        ring.ends.push_back(endOrder(ring.mine));
        ring.mineAdded = true;
    }
    sortSessions(ring.sessions);
    return NO_ERROR;
}

APIRET readTailWindow(HFILE history, std::uint64_t size, TailWindow& window) {
    std::uint64_t records = (size - kHistoryHeaderSize) / kHistoryRecordSize;
    window.first = records > kHistoryTailRecords ? records - kHistoryTailRecords : 0;
    window.sound.assign(static_cast<std::size_t>(records - window.first), false);
    window.pieces = recordPieces(history, kHistoryHeaderSize, kHistoryRecordSize, 0, records);
    APIRET rc = NO_ERROR;
    for (std::uint64_t at = window.first; at < records; at += kPieceRecords) {
        const unsigned char* piece = pieceRecord(window.pieces, at, false, &rc);
        if (piece == nullptr) return rc;
        const std::size_t base = static_cast<std::size_t>(at - window.first);
        RecordTally tally = startTally(0);
        tallyRecords(tally, piece, static_cast<std::size_t>(window.pieces.to - at),
                     [&](std::size_t index, std::size_t count) {
                         std::fill_n(
                             window.sound.begin() + static_cast<std::ptrdiff_t>(base + index),
                             count, true);
                     });
    }
    return NO_ERROR;
}

// Every ring call the history does not hold, in ring order, then a session
// kept out of the ring unless held already (a run cut off before its
// marker, and this its rerun, or an import of its log).
APIRET ringCallsToAppend(TailWindow& window, const HistoryTail& tail, StoredRing& ring,
                         RingCatchup& catchup) {
    std::vector<char> held;
    APIRET rc = findHeld(window, tail, ring, held);
    if (rc != NO_ERROR) return rc;
    const std::vector<std::uint32_t>& first = ring.sessions.first;
    const std::ptrdiff_t mine = findSession(ring.sessions, ring.mine);
    bool anyHeld = false;
    for (std::size_t i = 0; i < ring.calls; ++i) {
        // A session the ring holds twice goes in once.
        char& in = held[first[i]];
        anyHeld = anyHeld || in == 1;
        if (in) continue;
        in = 2;
        const unsigned char* call =
            pieceRecord(ring.pieces, static_cast<std::uint64_t>(ring.slotOf[i]), false, &rc);
        if (call == nullptr) return rc;
        append(catchup, call, 0);
        if (static_cast<std::ptrdiff_t>(first[i]) != mine) ++catchup.earlier;
    }
    catchup.behind = !anyHeld && tail.sound > 0 && ring.calls > 0;
    if (ring.mineAdded && !held[first.back()]) {
        append(catchup, ring.mine, HistoryKeptOut);
        catchup.keptOut = true;
    }
    return NO_ERROR;
}

// The run's judgement of the history's last records: the torn tail (the
// records after the last sound one) is cut off; a damaged record with sound
// records after it stays, unless the ring gives back every one of those.
// When the window holds no sound record but records lie before it, that is
// more than a cut write leaves, and nothing is cut:
// *beyond is set then.
APIRET judgeHistoryTail(TailWindow& window, StoredRing& ring, HistoryTail& tail,
                        RingCatchup& catchup, bool* beyond) {
    *beyond = false;
    std::size_t soundEnd = window.sound.size();
    while (soundEnd > 0 && !window.sound[soundEnd - 1]) --soundEnd;
    if (soundEnd == 0 && window.first > 0) {
        *beyond = true;
        return NO_ERROR;
    }
    std::vector<std::size_t> cuts;  // where each damaged run begins
    for (std::size_t i = 0; i < soundEnd; ++i)
        if (!window.sound[i] && (i == 0 || window.sound[i - 1])) cuts.push_back(i);
    const std::size_t tried = std::min(cuts.size(), kCutsTried);
    for (std::size_t k = cuts.size() - tried; k < cuts.size(); ++k) {
        tail = tailUpTo(window, cuts[k]);
        catchup = RingCatchup{};
        APIRET rc = ringCallsToAppend(window, tail, ring, catchup);
        if (rc != NO_ERROR) return rc;
        bool refilled = false;
        rc = refilledFromRing(window, cuts[k], soundEnd, catchup, &refilled);
        if (rc != NO_ERROR) return rc;
        if (refilled) return NO_ERROR;
    }
    tail = tailUpTo(window, soundEnd);
    catchup = RingCatchup{};
    return ringCallsToAppend(window, tail, ring, catchup);
}
