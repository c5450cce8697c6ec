#include "stats/history_append.h"

#include <algorithm>
#include <vector>

#include "platform/return_text.h"
#include "stats/history_file.h"
#include "stats/stats_format.h"
#include "stats/stats_read.h"

namespace {

// A run appends at most the ring and its own call; twice that is read back
// to find the sound end and the calls already held.
constexpr std::uint64_t kTailRecords = 2 * (kNewLastSlot + 1) + 2;

std::string notWritten(const std::string& why) {
    return std::string("History ") + kHistoryFileName + " not written: " + why +
           "; the next run brings it up to date\n";
}

// The stored calls of the statistics file this run holds open, oldest first.
APIRET readRing(HFILE stats, std::vector<StoredCall>& calls) {
    unsigned char headerBytes[kStatsHeaderSize];
    APIRET rc = historyReadAt(stats, 0, headerBytes, sizeof headerBytes);
    if (rc != NO_ERROR) return rc;
    StatsHeader header = decodeStatsHeader(headerBytes);
    if (header.lastSlot < 0 || header.lastSlot > kNewLastSlot * 1000) return ERROR_READ_FAULT;
    std::vector<unsigned char> ring(kCallRecordSize *
                                    (static_cast<std::size_t>(header.lastSlot) + 1));
    rc = historyReadAt(stats, kRingOffset, ring.data(), ring.size());
    if (rc == NO_ERROR) calls = storedCalls(header, ring.data());
    return rc;
}

// The history's last records up to its sound end: *soundEnd is the offset
// the next record goes to.
APIRET readTail(HFILE history, std::uint64_t size, std::vector<HistoryCall>& tail,
                std::uint64_t* soundEnd) {
    std::uint64_t records = (size - kHistoryHeaderSize) / kHistoryRecordSize;
    std::uint64_t first = records > kTailRecords ? records - kTailRecords : 0;
    std::vector<unsigned char> bytes(
        static_cast<std::size_t>((records - first) * kHistoryRecordSize));
    APIRET rc = historyReadAt(history, historyRecordOffset(first), bytes.data(), bytes.size());
    if (rc != NO_ERROR) return rc;
    std::uint64_t sound = soundRecordsIn(bytes.data(), bytes.size());
    tail.resize(static_cast<std::size_t>(sound));
    for (std::size_t i = 0; i < tail.size(); ++i)
        decodeHistoryRecord(bytes.data() + i * kHistoryRecordSize, &tail[i]);
    *soundEnd = historyRecordOffset(first + sound);
    return NO_ERROR;
}

bool held(const std::vector<HistoryCall>& tail, const CallRecord& record) {
    return std::any_of(tail.rbegin(), tail.rend(),
                       [&](const HistoryCall& call) { return sameSession(call.record, record); });
}

struct Catchup {
    std::vector<HistoryCall> calls;
    bool behind = false;  // a history with calls, none of them in the ring
};

Catchup callsToAppend(const std::vector<HistoryCall>& tail, const std::vector<StoredCall>& ring,
                      const CallRecord& record, bool skipRing) {
    Catchup catchup;
    std::size_t from = 0;  // the first ring call the history does not hold yet
    for (std::size_t i = ring.size(); i > 0; --i)
        if (held(tail, ring[i - 1].record)) {
            from = i;
            break;
        }
    catchup.behind = from == 0 && !tail.empty() && !ring.empty();
    for (std::size_t i = from; i < ring.size(); ++i)
        catchup.calls.push_back(HistoryCall{ring[i].record, 0});
    // Held already: a run cut off before its marker, and this its rerun.
    if (skipRing && !held(tail, record))
        catchup.calls.push_back(HistoryCall{record, HistoryKeptOut});
    return catchup;
}

std::string openFailure(APIRET rc) {
    if (rc == ERROR_SHARING_VIOLATION || rc == ERROR_LOCK_VIOLATION)
        return notWritten("it is in use by another program");
    return notWritten(returnCodeText(rc));
}

std::string appendTo(HFILE history, HFILE stats, const CallRecord& record, bool skipRing) {
    std::uint64_t size = 0;
    APIRET rc = historyFileSize(history, &size);
    if (rc != NO_ERROR) return notWritten(returnCodeText(rc));
    unsigned char header[kHistoryHeaderSize] = {};
    std::size_t headerBytes =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, sizeof header));
    rc = historyReadAt(history, 0, header, headerBytes);
    if (rc != NO_ERROR) return notWritten(returnCodeText(rc));
    HistoryVerdict verdict = checkHistory(header, headerBytes);
    if (verdict.state == HistoryState::Damaged)
        return std::string("History ") + kHistoryFileName +
               " not written: it is not a history file, or its header is damaged\n";

    std::vector<HistoryCall> tail;
    std::uint64_t soundEnd = kHistoryHeaderSize;
    if (verdict.state == HistoryState::Sound) {
        rc = readTail(history, size, tail, &soundEnd);
        if (rc != NO_ERROR) return notWritten(returnCodeText(rc));
    }
    std::vector<StoredCall> ring;
    rc = readRing(stats, ring);
    if (rc != NO_ERROR) return notWritten("the statistics file could not be read back");
    Catchup catchup = callsToAppend(tail, ring, record, skipRing);
    if (catchup.calls.empty() && soundEnd == size) return "";

    std::vector<unsigned char> bytes = encodeHistoryCalls(catchup.calls);
    if (verdict.state == HistoryState::Empty) {
        bytes.insert(bytes.begin(), kHistoryHeaderSize, 0);
        encodeHistoryHeader(bytes.data());
        soundEnd = 0;
    }
    const std::uint64_t end = soundEnd + bytes.size();
    rc = historyWriteAt(history, soundEnd, bytes.data(), bytes.size());
    if (rc == NO_ERROR && end < size) rc = DosSetFileSize(history, static_cast<ULONG>(end));
    if (rc == NO_ERROR) rc = DosResetBuffer(history);
    if (rc != NO_ERROR) {
        // Back to what it held: a shorter file cannot hold a torn record.
        DosSetFileSize(history, static_cast<ULONG>(std::min(soundEnd, size)));
        DosResetBuffer(history);
        return notWritten(returnCodeText(rc));
    }
    // The last call is this run's own; the others were left by earlier runs.
    const std::size_t caughtUp = catchup.calls.empty() ? 0 : catchup.calls.size() - 1;
    if (catchup.behind)
        return std::string("History ") + kHistoryFileName +
               " was more than a ring behind: calls stored before the ring's oldest are "
               "missing from it; " +
               std::to_string(catchup.calls.size()) + " taken from the statistics file\n";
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
