#include "stats/history_append.h"

#include <algorithm>
#include <vector>

#include "platform/return_text.h"
#include "stats/history_file.h"
#include "stats/history_problems.h"
#include "stats/history_tail.h"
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

std::string caughtUpText(const RingCatchup& catchup) {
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
    // Its size as the exclusive open found it, which no one else can change.
    ULONG opened = 0;
    APIRET rc = seekToOpenedEnd(history, &opened);
    if (rc != NO_ERROR) return fail(whyOf(rc));
    const std::uint64_t size = opened;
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

    StoredRing ring;
    if (readStoredRing(stats, ringStored, record, skipRing, ring) != NO_ERROR)
        return fail({"the statistics file could not be read back", false});
    TailWindow window;
    HistoryTail tail;
    tail.soundEnd = kHistoryHeaderSize;
    RingCatchup catchup;
    if (verdict.state == HistoryState::Sound) {
        rc = readTailWindow(history, size, window);
        if (rc != NO_ERROR) return fail(whyOf(rc));
        bool beyond = false;
        rc = judgeHistoryTail(window, ring, tail, catchup, &beyond);
        if (rc != NO_ERROR) return fail(whyOf(rc));
        if (beyond)
            return fail({"its last " + std::to_string(kHistoryTailRecords) +
                             " records all fail their check, more than a cut write leaves, so "
                             "none is cut off; tallyback-stats --check shows the damage",
                         true});
    } else {
        rc = ringCallsToAppend(window, tail, ring, catchup);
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
