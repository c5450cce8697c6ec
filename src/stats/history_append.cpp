#include "stats/history_append.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/return_text.h"
#include "stats/history_file.h"
#include "stats/history_problems.h"
#include "stats/stats_format.h"
#include "stats/stats_ring.h"

namespace {

std::string notWritten(const std::string& why) {
    return std::string("History ") + kHistoryFileName + " not written: " + why +
           "; the next run brings it up to date\n";
}

// Only where the next run can write the history does the line say it will.
std::string notWritten(APIRET rc) {
    if (isHistoryFull(rc))
        return std::string("History ") + kHistoryFileName +
               " not written: it can grow no further (the most a history holds is 2 GiB); no run "
               "adds to it any more (keep it aside and make a new one with tallyback-stats "
               "--history-init)\n";
    return notWritten(returnCodeText(rc));
}

// The stored calls of the statistics file this run holds open, oldest
// first, as the ring holds their bytes: nothing is decoded, since a history
// record begins with those very bytes.
struct Ring {
    std::vector<unsigned char> bytes;
    std::vector<const unsigned char*> calls;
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
    tail.soundEnd = historyRecordOffset(window.first + end);
    return tail;
}

bool held(const Tail& tail, const unsigned char* record) {
    for (std::size_t i = tail.sound; i > 0; --i)
        if (sameStoredSession(tail.record(i - 1), record)) return true;
    return false;
}

struct Catchup {
    std::vector<unsigned char> bytes;  // the records to append
    std::size_t calls = 0;
    bool keptOut = false;  // the last of them is a session kept out of the ring
    bool behind = false;   // a history with calls, none of them in the ring
};

void append(Catchup& catchup, const unsigned char* record, std::uint8_t flags) {
    catchup.bytes.resize(catchup.bytes.size() + kHistoryRecordSize);
    encodeHistoryRecordFrom(record, flags,
                            catchup.bytes.data() + catchup.bytes.size() - kHistoryRecordSize);
    ++catchup.calls;
}

Catchup callsToAppend(const Tail& tail, const Ring& ring, const CallRecord& record, bool skipRing) {
    Catchup catchup;
    std::size_t from = 0;  // the first ring call the history does not hold yet
    for (std::size_t i = ring.calls.size(); i > 0; --i)
        if (held(tail, ring.calls[i - 1])) {
            from = i;
            break;
        }
    catchup.behind = from == 0 && tail.sound > 0 && !ring.calls.empty();
    for (std::size_t i = from; i < ring.calls.size(); ++i) append(catchup, ring.calls[i], 0);
    // Held already: a run cut off before its marker, and this its rerun.
    unsigned char mine[kCallRecordSize];
    encodeCallRecord(record, mine);
    if (skipRing && !held(tail, mine)) {
        append(catchup, mine, HistoryKeptOut);
        catchup.keptOut = true;
    }
    return catchup;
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
// False when the window holds no sound record but records lie before it:
// more than a cut write leaves, so nothing is cut.
bool judgeTail(const Window& window, const Ring& ring, const CallRecord& record, bool skipRing,
               Tail& tail, Catchup& catchup) {
    std::size_t soundEnd = window.sound.size();
    while (soundEnd > 0 && !window.sound[soundEnd - 1]) --soundEnd;
    if (soundEnd == 0 && window.first > 0) return false;
    std::vector<std::size_t> cuts;  // where each damaged run begins
    for (std::size_t i = 0; i < soundEnd; ++i)
        if (!window.sound[i] && (i == 0 || window.sound[i - 1])) cuts.push_back(i);
    const std::size_t tried = std::min(cuts.size(), kCutsTried);
    for (std::size_t k = cuts.size() - tried; k < cuts.size(); ++k) {
        tail = tailUpTo(window, cuts[k]);
        catchup = callsToAppend(tail, ring, record, skipRing);
        if (refilledFromRing(window, cuts[k], soundEnd, catchup)) return true;
    }
    tail = tailUpTo(window, soundEnd);
    catchup = callsToAppend(tail, ring, record, skipRing);
    return true;
}

std::string openFailure(APIRET rc) {
    if (rc == ERROR_SHARING_VIOLATION || rc == ERROR_LOCK_VIOLATION)
        return notWritten("it is in use by another program");
    const std::string kind = historyKindText(kHistoryFileName);
    if (!kind.empty())
        return std::string("History ") + kHistoryFileName + " not written: it is " + kind +
               ", not a history file; no run writes it until a history takes its place "
               "(move it away; tallyback-stats --history-init then makes one)\n";
    return notWritten(rc);
}

std::string appendTo(HFILE history, HFILE stats, const CallRecord& record, bool skipRing) {
    std::uint64_t size = 0;
    APIRET rc = historyFileSize(history, &size);
    if (rc != NO_ERROR) return notWritten(rc);
    unsigned char header[kHistoryHeaderSize] = {};
    std::size_t headerBytes =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, sizeof header));
    rc = historyReadAt(history, 0, header, headerBytes);
    if (rc != NO_ERROR) return notWritten(rc);
    HistoryVerdict verdict = checkHistory(header, headerBytes);
    if (const std::uint32_t newer = newerHistoryVersion(header, headerBytes))
        return std::string("History ") + kHistoryFileName + " not written: it is " +
               newerHistoryText(newer) +
               "; no run of this version adds to it (install the newer tallyback on every "
               "node)\n";
    if (verdict.state == HistoryState::Damaged)
        return std::string("History ") + kHistoryFileName +
               " not written: it is not a history file, or its header is damaged\n";

    Ring ring;
    rc = readRing(stats, ring);
    if (rc != NO_ERROR) return notWritten("the statistics file could not be read back");
    Tail tail;
    tail.soundEnd = kHistoryHeaderSize;
    Catchup catchup;
    if (verdict.state == HistoryState::Sound) {
        Window window;
        rc = readWindow(history, size, window);
        if (rc != NO_ERROR) return notWritten(rc);
        if (!judgeTail(window, ring, record, skipRing, tail, catchup))
            return std::string("History ") + kHistoryFileName + " not written: its last " +
                   std::to_string(kHistoryTailRecords) +
                   " records all fail their check, more than a cut write leaves, so none is cut "
                   "off; tallyback-stats --check shows the damage\n";
    } else {
        catchup = callsToAppend(tail, ring, record, skipRing);
    }
    std::uint64_t soundEnd = tail.soundEnd;
    if (catchup.calls == 0 && soundEnd == size) return "";

    std::vector<unsigned char>& bytes = catchup.bytes;
    if (verdict.state == HistoryState::Empty) {
        bytes.insert(bytes.begin(), kHistoryHeaderSize, 0);
        encodeHistoryHeader(bytes.data());
        soundEnd = 0;
    }
    const std::uint64_t end = soundEnd + bytes.size();
    rc = historyWriteAt(history, soundEnd, bytes.data(), bytes.size());
    if (rc == NO_ERROR && end < size) rc = DosSetFileSize(history, static_cast<ULONG>(end));
    // Synced only for a session kept out of the ring, which has no second
    // source.  The ring's calls are taken again by the next run if a power
    // cut loses them: unsynced writes are at most the last few runs', within
    // the tail a writer reads, so a hole they leave is found and filled.
    // The sync of a growing file costs a journal commit, more than the run.
    if (rc == NO_ERROR && catchup.keptOut) rc = DosResetBuffer(history);
    if (rc != NO_ERROR) {
        // Back to what it held: a shorter file cannot hold a torn record.
        DosSetFileSize(history, static_cast<ULONG>(std::min(soundEnd, size)));
        DosResetBuffer(history);
        return notWritten(rc);
    }
    // The last call is this run's own; the others were left by earlier runs.
    const std::size_t caughtUp = catchup.calls == 0 ? 0 : catchup.calls - 1;
    if (catchup.behind)
        return std::string("History ") + kHistoryFileName +
               " was more than a ring behind: calls stored before the ring's oldest are "
               "missing from it; " +
               std::to_string(catchup.calls) + " taken from the statistics file\n";
    if (caughtUp > 0)
        return std::string("History ") + kHistoryFileName +
               " brought up to date: " + std::to_string(caughtUp) + " earlier call" +
               (caughtUp == 1 ? "" : "s") + " taken from the statistics file\n";
    return "";
}

}  // namespace

bool failsBeyondCutWrite(const HistoryVerdict& verdict) {
    const std::uint64_t torn = verdict.tornBytes / kHistoryRecordSize;
    return verdict.state == HistoryState::Sound && torn >= kHistoryTailRecords &&
           verdict.soundEnd + torn > kHistoryTailRecords;
}

std::string appendToHistory(HFILE statsFile, const CallRecord& record, bool skipRing) {
    HFILE history = 0;
    ULONG action = 0;
    APIRET rc = DosOpen(kHistoryFileName, &history, &action, 0, FILE_NORMAL,
                        OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                        OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE, nullptr);
    if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND) return "";
    if (rc != NO_ERROR) return openFailure(rc);
    std::string text = appendTo(history, statsFile, record, skipRing);
    if (DosClose(history) != NO_ERROR && text.empty()) text = notWritten("it could not be closed");
    return text;
}
