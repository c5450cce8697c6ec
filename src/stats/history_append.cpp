#include "stats/history_append.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/return_text.h"
#include "stats/history_file.h"
#include "stats/history_problems.h"
#include "stats/ring_sessions.h"
#include "stats/stats_format.h"
#include "stats/stats_ring.h"

namespace {

// The ring's calls in the history are synced at least every this many
// records (and at most every half ring of a smaller ring), so that a power
// cut takes only calls the ring still holds.
constexpr std::uint64_t kSyncEvery = 64;

// A run holding the statistics file waits this long for the history only
// for a session kept out of the ring, which has no other record: 10
// seconds, as a viewer waits.
constexpr int kKeptOutAttempts = 41;
constexpr ULONG kKeptOutPauseMs = 250;

// Why the history was not written, and whether a later run can write it:
// final where the file is no history this run may write (another kind of
// file, a newer version's, a full one, one whose end fails beyond a cut
// write), and no line may then promise that the next run will.
struct Why {
    std::string text;
    bool final = false;
};

Why whyOf(APIRET rc) {
    if (isHistoryFull(rc))
        return {
            "it can grow no further (the most a history holds is 2 GiB); no run adds to it "
            "any more (keep it aside and make a new one with tallyback-stats "
            "--history-init)",
            true};
    return {returnCodeText(rc), false};
}

std::string notWrittenBecause(const std::string& why, const char* next) {
    return std::string("History ") + kHistoryFileName + " not written: " + why + next;
}

// Only where the next run can write the history does the line say it will.
std::string notWritten(const Why& why) {
    return notWrittenBecause(why.text, why.final ? "\n" : "; the next run brings it up to date\n");
}

// For a session kept out of the ring: without the history it is not counted.
std::string notCounted(const Why& why) {
    return notWrittenBecause(
        why.text, "; session not stored: kept out of the ring, it has no other record\n");
}

// The stored calls of the statistics file this run holds open, oldest
// first, as the ring holds their bytes: nothing is decoded, since a history
// record begins with those very bytes.
struct Ring {
    std::vector<unsigned char> bytes;
    std::vector<const unsigned char*> calls;
    std::size_t slots = 0;
};

APIRET readRing(HFILE stats, Ring& ring) {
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

// The history's last sound records, as their bytes, and where the next
// record goes.
struct Tail {
    std::vector<unsigned char> bytes;  // the sound records, damaged ones left out
    std::size_t sound = 0;             // how many
    std::uint64_t first = 0;           // the index of the first record looked at
    std::uint64_t soundEnd = 0;        // where the next record goes
    const unsigned char* record(std::size_t i) const {
        return bytes.data() + i * kHistoryRecordSize;
    }
};

// The history's last records as they stand, each judged.
struct Window {
    std::vector<unsigned char> bytes;
    std::vector<bool> sound;
    std::uint64_t first = 0;  // the index of its first record
};

APIRET readWindow(HFILE history, std::uint64_t size, Window& window) {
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

// The tail of the window's first end records: its sound ones, the next
// record going at end.
Tail tailUpTo(const Window& window, std::size_t end) {
    Tail tail;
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

APIRET findHeld(HFILE history, const Tail& tail, const std::vector<const unsigned char*>& calls,
                const RingSessions& sessions, std::vector<char>& held) {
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

struct Catchup {
    std::vector<unsigned char> bytes;  // the records to append
    std::size_t calls = 0;
    std::size_t earlier = 0;  // ring calls other than this run's own
    bool keptOut = false;     // the last of them is a session kept out of the ring
    bool behind = false;      // a history with calls, none of them the ring's
};

void append(Catchup& catchup, const unsigned char* record, std::uint8_t flags) {
    catchup.bytes.resize(catchup.bytes.size() + kHistoryRecordSize);
    encodeHistoryRecordFrom(record, flags,
                            catchup.bytes.data() + catchup.bytes.size() - kHistoryRecordSize);
    ++catchup.calls;
}

// Every ring call the history does not hold, in ring order, then a session
// kept out of the ring unless held already (a run cut off before its
// marker, and this its rerun, or an import of its log).
APIRET callsToAppend(HFILE history, const Tail& tail, const Ring& ring, const CallRecord& record,
                     bool skipRing, Catchup& catchup) {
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

// A run of records that fail their check at from, with sound records after
// it up to soundEnd: it is cut off with them only when every one of those
// is among the calls the run then appends, byte for byte (calls the ring
// still holds, written again where they stood), so that nothing sound is
// lost.  That is what a power cut leaves when it loses one run's write and
// keeps a later one's.  Otherwise the damage stays where it is, and the
// calls go after the last sound record.
bool refilledFromRing(const Window& window, std::size_t from, std::size_t soundEnd,
                      const Catchup& catchup) {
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

// The run's judgement of the history's last records: the torn tail (the
// records after the last sound one) is cut off; a damaged record with sound
// records after it stays, unless the ring gives back every one of those.
// When the window holds no sound record but records lie before it, that is
// more than a cut write leaves, and nothing is cut:
// *beyond is set then.
APIRET judgeTail(HFILE history, const Window& window, const Ring& ring, const CallRecord& record,
                 bool skipRing, Tail& tail, Catchup& catchup, bool* beyond) {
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
        catchup = Catchup{};
        APIRET rc = callsToAppend(history, tail, ring, record, skipRing, catchup);
        if (rc != NO_ERROR) return rc;
        if (refilledFromRing(window, cuts[k], soundEnd, catchup)) return NO_ERROR;
    }
    tail = tailUpTo(window, soundEnd);
    catchup = Catchup{};
    return callsToAppend(history, tail, ring, record, skipRing, catchup);
}

Why openFailure(APIRET rc) {
    if (rc == ERROR_SHARING_VIOLATION || rc == ERROR_LOCK_VIOLATION)
        return {"it is in use by another program", false};
    const std::string kind = historyKindText(kHistoryFileName);
    if (!kind.empty())
        return {"it is " + kind +
                    ", not a history file; no run writes it until a history takes its place "
                    "(move it away; tallyback-stats --history-init then makes one)",
                true};
    return whyOf(rc);
}

// What an append came to.
struct Appended {
    bool written = false;      // the history holds every call it was to take
    Why why;                   // when not written: why, for the line
    std::string text;          // when written: the line for the report, often ""
    std::uint64_t before = 0;  // the size to cut back to, to take the calls out again
    bool grew = false;         // this append wrote records
};

std::string caughtUpText(const Catchup& catchup) {
    if (catchup.behind)
        return std::string("History ") + kHistoryFileName +
               " was more than a ring behind: calls stored before the ring's oldest are "
               "missing from it; " +
               std::to_string(catchup.calls) + " taken from the statistics file\n";
    if (catchup.earlier > 0)
        return std::string("History ") + kHistoryFileName +
               " brought up to date: " + std::to_string(catchup.earlier) + " earlier call" +
               (catchup.earlier == 1 ? "" : "s") + " taken from the statistics file\n";
    return "";
}

// ringStored: the statistics file holds a ring to catch up from (not one
// this run is making).
Appended appendTo(HFILE history, HFILE stats, bool ringStored, const CallRecord& record,
                  bool skipRing) {
    Appended out;
    auto fail = [&out](Why why) {
        out.why = std::move(why);
        return out;
    };
    std::uint64_t size = 0;
    APIRET rc = historyFileSize(history, &size);
    if (rc != NO_ERROR) return fail(whyOf(rc));
    unsigned char header[kHistoryHeaderSize] = {};
    std::size_t headerBytes =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, sizeof header));
    rc = historyReadAt(history, 0, header, headerBytes);
    if (rc != NO_ERROR) return fail(whyOf(rc));
    HistoryVerdict verdict = checkHistory(header, headerBytes);
    if (const std::uint32_t newer = newerHistoryVersion(header, headerBytes))
        return fail({"it is " + newerHistoryText(newer) +
                         "; no run of this version adds to it (install the newer tallyback on "
                         "every node)",
                     true});
    if (verdict.state == HistoryState::Damaged)
        return fail({"it is not a history file, or its header is damaged", true});

    Ring ring;
    if (ringStored && readRing(stats, ring) != NO_ERROR)
        return fail({"the statistics file could not be read back", false});
    Tail tail;
    tail.soundEnd = kHistoryHeaderSize;
    Catchup catchup;
    if (verdict.state == HistoryState::Sound) {
        Window window;
        rc = readWindow(history, size, window);
        if (rc != NO_ERROR) return fail(whyOf(rc));
        bool beyond = false;
        rc = judgeTail(history, window, ring, record, skipRing, tail, catchup, &beyond);
        if (rc != NO_ERROR) return fail(whyOf(rc));
        if (beyond)
            return fail({"its last " + std::to_string(kHistoryTailRecords) +
                             " records all fail their check, more than a cut write leaves, so "
                             "none is cut off; tallyback-stats --check shows the damage",
                         true});
    } else {
        rc = callsToAppend(history, tail, ring, record, skipRing, catchup);
        if (rc != NO_ERROR) return fail(whyOf(rc));
    }
    std::uint64_t soundEnd = tail.soundEnd;
    out.before = std::min(soundEnd, size);
    out.written = true;
    if (catchup.calls == 0 && soundEnd == size) return out;

    std::vector<unsigned char>& bytes = catchup.bytes;
    if (verdict.state == HistoryState::Empty) {
        bytes.insert(bytes.begin(), kHistoryHeaderSize, 0);
        encodeHistoryHeader(bytes.data());
        soundEnd = 0;
        out.before = 0;
    }
    const std::uint64_t end = soundEnd + bytes.size();
    rc = historyWriteAt(history, soundEnd, bytes.data(), bytes.size());
    if (rc == NO_ERROR && end < size) rc = DosSetFileSize(history, static_cast<ULONG>(end));
    // Synced for a session kept out of the ring, which has no second source;
    // for the ring's calls at least every kSyncEvery records, and after a
    // catch-up (earlier runs could not write): the unsynced records are
    // then always fewer than kSyncEvery of the newest, calls the ring still
    // holds, so a power cut takes only what the next run finds missing and
    // fills from the ring.  A sync on every run would cost a journal commit
    // each, more than the rest of the run.
    const std::uint64_t every =
        std::max<std::uint64_t>(1, std::min<std::uint64_t>(kSyncEvery, ring.slots / 2));
    const std::uint64_t heldBefore =
        soundEnd <= kHistoryHeaderSize ? 0 : (soundEnd - kHistoryHeaderSize) / kHistoryRecordSize;
    const bool sync = catchup.keptOut || catchup.earlier > 0 ||
                      (heldBefore + catchup.calls) / every != heldBefore / every;
    if (rc == NO_ERROR && sync) rc = DosResetBuffer(history);
    if (rc != NO_ERROR) {
        // Back to what it held: a shorter file cannot hold a torn record.
        DosSetFileSize(history, static_cast<ULONG>(out.before));
        DosResetBuffer(history);
        out.written = false;
        out.why = whyOf(rc);
        return out;
    }
    out.grew = catchup.calls > 0;
    out.text = caughtUpText(catchup);
    return out;
}

APIRET openHistory(HFILE* history) {
    ULONG action = 0;
    return DosOpen(kHistoryFileName, history, &action, 0, FILE_NORMAL,
                   OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                   OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE, nullptr);
}

bool isMissing(APIRET rc) { return rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND; }

}  // namespace

bool failsBeyondCutWrite(const HistoryVerdict& verdict) {
    const std::uint64_t torn = verdict.tornBytes / kHistoryRecordSize;
    return verdict.state == HistoryState::Sound && torn >= kHistoryTailRecords &&
           verdict.soundEnd + torn > kHistoryTailRecords;
}

std::string appendToHistory(HFILE statsFile, const CallRecord& record, bool skipRing) {
    HFILE history = 0;
    APIRET rc = openHistory(&history);
    if (isMissing(rc)) return "";
    if (rc != NO_ERROR) return notWritten(openFailure(rc));
    Appended appended = appendTo(history, statsFile, true, record, skipRing);
    std::string text = appended.written ? appended.text : notWritten(appended.why);
    if (DosClose(history) != NO_ERROR && text.empty())
        text = notWritten({"it could not be closed", false});
    return text;
}

bool holdKeptOut(HFILE statsFile, bool ringStored, const CallRecord& record, KeptOutHold& hold) {
    hold = KeptOutHold{};
    APIRET rc = ERROR_SHARING_VIOLATION;
    for (int attempt = 1; attempt <= kKeptOutAttempts; ++attempt) {
        if (attempt > 1) DosSleep(kKeptOutPauseMs);
        rc = openHistory(&hold.file);
        if (rc != ERROR_SHARING_VIOLATION && rc != ERROR_LOCK_VIOLATION) break;
    }
    if (isMissing(rc)) return true;
    if (rc != NO_ERROR) {
        hold.text = notCounted(openFailure(rc));
        return false;
    }
    hold.open = true;
    Appended appended = appendTo(hold.file, statsFile, ringStored, record, true);
    if (!appended.written) {
        DosClose(hold.file);
        hold.open = false;
        hold.text = notCounted(appended.why);
        return false;
    }
    hold.restoreTo = appended.before;
    hold.grew = appended.grew;
    hold.text = appended.text;
    return true;
}

void releaseKeptOut(KeptOutHold& hold, bool counted) {
    if (!hold.open) return;
    if (!counted && hold.grew) {
        DosSetFileSize(hold.file, static_cast<ULONG>(hold.restoreTo));
        DosResetBuffer(hold.file);
    }
    DosClose(hold.file);
    hold.open = false;
}
