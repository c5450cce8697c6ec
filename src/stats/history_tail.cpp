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
    for (std::size_t i = 0; i < end; ++i)
        if (window.sound[i]) {
            const unsigned char* at = window.bytes.data() + i * kHistoryRecordSize;
            tail.bytes.insert(tail.bytes.end(), at, at + kHistoryRecordSize);
            ++tail.sound;
        }
    tail.first = window.first;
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
// kHistoryTailRecords at a time, until every call is found or kLookPast
// records in a row ended before the earliest end among the calls still
// missing.  The look costs the records of the ring's time and the imports
// in it, not the history's length.
constexpr std::uint64_t kLookPast = kNewLastSlot + 2;

APIRET findHeld(HFILE history, const HistoryTail& tail,
                const std::vector<const unsigned char*>& calls, const RingSessions& sessions,
                std::vector<char>& held) {
    held.assign(calls.size(), 0);
    // The earliest end among the calls not found; -1 when none can be
    // further back (an end that is no date is never imported).
    auto earliestMissing = [&] {
        std::int64_t earliest = -1;
        for (std::size_t i = 0; i < calls.size(); ++i) {
            const std::int64_t end = held[sessions.first[i]] ? -1 : endOrder(calls[i]);
            if (end >= 0 && (earliest < 0 || end < earliest)) earliest = end;
        }
        return earliest;
    };
    std::int64_t earliest = earliestMissing();
    std::size_t missing = 0;  // the calls not found, each session once
    for (std::size_t i = 0; i < calls.size(); ++i) missing += sessions.first[i] == i ? 1 : 0;
    std::uint64_t earlier = 0;  // records in a row, newest first, that ended before it
    auto goOn = [&] { return missing > 0 && earliest >= 0 && earlier < kLookPast; };
    // Looks at count records newest first, all of them in the tail; false
    // once the look is over.
    auto look = [&](const unsigned char* records, std::size_t count, bool inTail) {
        for (std::size_t i = count; i > 0 && (inTail ? missing > 0 : goOn()); --i) {
            const unsigned char* record = records + (i - 1) * kHistoryRecordSize;
            if (!inTail && !soundRecord(record)) continue;  // damage names no call
            const std::ptrdiff_t at = findSession(sessions, record);
            if (at >= 0 && !held[static_cast<std::size_t>(at)]) {
                held[static_cast<std::size_t>(at)] = 1;
                --missing;
                earliest = earliestMissing();
            }
            earlier = endOrder(record) < earliest ? earlier + 1 : 0;
        }
        return goOn();
    };
    std::uint64_t before = tail.first;
    bool more = look(tail.bytes.data(), tail.sound, true);
    std::vector<unsigned char> chunk;
    while (more && before > 0) {
        const std::uint64_t count = std::min(before, kHistoryTailRecords);
        before -= count;
        chunk.resize(static_cast<std::size_t>(count * kHistoryRecordSize));
        APIRET rc = historyReadAt(history, historyRecordOffset(before), chunk.data(), chunk.size());
        if (rc != NO_ERROR) return rc;
        more = look(chunk.data(), static_cast<std::size_t>(count), false);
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
bool refilledFromRing(const TailWindow& window, std::size_t from, std::size_t soundEnd,
                      const RingCatchup& catchup) {
    std::unordered_map<std::string_view, std::size_t> appended;
    for (std::size_t i = 0; i < catchup.calls; ++i)
        ++appended[std::string_view(
            reinterpret_cast<const char*>(catchup.bytes.data()) + i * kHistoryRecordSize,
            kHistoryRecordSize)];
    for (std::size_t i = from; i < soundEnd; ++i) {
        if (!window.sound[i]) continue;
        auto it = appended.find(std::string_view(
            reinterpret_cast<const char*>(window.bytes.data()) + i * kHistoryRecordSize,
            kHistoryRecordSize));
        if (it == appended.end() || it->second == 0) return false;
        --it->second;
    }
    return true;
}

// How many of the damaged runs nearest the end are tried as a place to cut.
constexpr std::size_t kCutsTried = 16;

}  // namespace

APIRET readStoredRing(HFILE stats, StoredRing& ring) {
    unsigned char headerBytes[kStatsHeaderSize];
    APIRET rc = historyReadAt(stats, 0, headerBytes, sizeof headerBytes);
    if (rc != NO_ERROR) return rc;
    StatsHeader header = decodeStatsHeader(headerBytes);
    if (header.lastSlot < 0 || header.lastSlot > kNewLastSlot * 1000 || header.current < 0 ||
        header.current > header.lastSlot || header.oldest < 0 || header.oldest > header.lastSlot)
        return ERROR_READ_FAULT;
    const std::int64_t slots = std::int64_t{header.lastSlot} + 1;
    ring.slots = static_cast<std::size_t>(slots);
    ring.bytes.resize(kCallRecordSize * static_cast<std::size_t>(slots));
    rc = historyReadAt(stats, kRingOffset, ring.bytes.data(), ring.bytes.size());
    if (rc != NO_ERROR) return rc;
    walkRingBytes(header, RingOrder::OldestFirst, ring.bytes.data(),
                  [&ring](std::int32_t, const unsigned char* slot) {
                      ring.calls.push_back(slot);
                      return true;
                  });
    return NO_ERROR;
}

APIRET readTailWindow(HFILE history, std::uint64_t size, TailWindow& window) {
    std::uint64_t records = (size - kHistoryHeaderSize) / kHistoryRecordSize;
    window.first = records > kHistoryTailRecords ? records - kHistoryTailRecords : 0;
    window.bytes.resize(static_cast<std::size_t>((records - window.first) * kHistoryRecordSize));
    APIRET rc = historyReadAt(history, historyRecordOffset(window.first), window.bytes.data(),
                              window.bytes.size());
    if (rc != NO_ERROR) return rc;
    window.sound.assign(window.bytes.size() / kHistoryRecordSize, false);
    RecordTally tally = startTally(0);
    tallyRecords(
        tally, window.bytes.data(), window.sound.size(), [&](std::size_t index, std::size_t count) {
            std::fill_n(window.sound.begin() + static_cast<std::ptrdiff_t>(index), count, true);
        });
    return NO_ERROR;
}

// Every ring call the history does not hold, in ring order, then a session
// kept out of the ring unless held already (a run cut off before its
// marker, and this its rerun, or an import of its log).
APIRET ringCallsToAppend(HFILE history, const HistoryTail& tail, const StoredRing& ring,
                         const CallRecord& record, bool skipRing, RingCatchup& catchup) {
    unsigned char mine[kCallRecordSize];
    encodeCallRecord(record, mine);
    std::vector<const unsigned char*> calls = ring.calls;
    if (skipRing) calls.push_back(mine);
    const RingSessions sessions = indexSessions(calls);
    std::vector<char> held;
    APIRET rc = findHeld(history, tail, calls, sessions, held);
    if (rc != NO_ERROR) return rc;
    bool anyHeld = false;
    for (std::size_t i = 0; i < ring.calls.size(); ++i) {
        // A session the ring holds twice goes in once.
        char& in = held[sessions.first[i]];
        anyHeld = anyHeld || in == 1;
        if (in) continue;
        in = 2;
        append(catchup, ring.calls[i], 0);
        if (!sameStoredSession(ring.calls[i], mine)) ++catchup.earlier;
    }
    catchup.behind = !anyHeld && tail.sound > 0 && !ring.calls.empty();
    if (skipRing && !held[sessions.first.back()]) {
        append(catchup, mine, HistoryKeptOut);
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
APIRET judgeHistoryTail(HFILE history, const TailWindow& window, const StoredRing& ring,
                        const CallRecord& record, bool skipRing, HistoryTail& tail,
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
        APIRET rc = ringCallsToAppend(history, tail, ring, record, skipRing, catchup);
        if (rc != NO_ERROR) return rc;
        if (refilledFromRing(window, cuts[k], soundEnd, catchup)) return NO_ERROR;
    }
    tail = tailUpTo(window, soundEnd);
    catchup = RingCatchup{};
    return ringCallsToAppend(history, tail, ring, record, skipRing, catchup);
}
