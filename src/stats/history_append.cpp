#include "stats/history_append.h"

#include <algorithm>
#include <vector>

#include "platform/return_text.h"
#include "stats/history_file.h"
#include "stats/history_problems.h"
#include "stats/stats_format.h"
#include "stats/stats_ring.h"

namespace {

// A run appends at most the ring and its own call; twice that is read back
// to find the sound end and the calls already held.
constexpr std::uint64_t kTailRecords = 2 * (kNewLastSlot + 1) + 2;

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

// The history's last records up to its sound end, as their bytes.
struct Tail {
    std::vector<unsigned char> bytes;
    std::size_t sound = 0;       // records before the first that fails its check
    std::uint64_t soundEnd = 0;  // where the next record goes
    const unsigned char* record(std::size_t i) const {
        return bytes.data() + i * kHistoryRecordSize;
    }
};

APIRET readTail(HFILE history, std::uint64_t size, Tail& tail) {
    std::uint64_t records = (size - kHistoryHeaderSize) / kHistoryRecordSize;
    std::uint64_t first = records > kTailRecords ? records - kTailRecords : 0;
    tail.bytes.resize(static_cast<std::size_t>((records - first) * kHistoryRecordSize));
    APIRET rc =
        historyReadAt(history, historyRecordOffset(first), tail.bytes.data(), tail.bytes.size());
    if (rc != NO_ERROR) return rc;
    tail.sound = static_cast<std::size_t>(soundRecordsIn(tail.bytes.data(), tail.bytes.size()));
    tail.soundEnd = historyRecordOffset(first + tail.sound);
    return NO_ERROR;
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

    Tail tail;
    tail.soundEnd = kHistoryHeaderSize;
    if (verdict.state == HistoryState::Sound) {
        rc = readTail(history, size, tail);
        if (rc != NO_ERROR) return notWritten(rc);
    }
    std::uint64_t soundEnd = tail.soundEnd;
    Ring ring;
    rc = readRing(stats, ring);
    if (rc != NO_ERROR) return notWritten("the statistics file could not be read back");
    Catchup catchup = callsToAppend(tail, ring, record, skipRing);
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
