// The statistics file's one calling sequence, in updateStatistics alone:
//   1. open it exclusively, making it when missing (a new file has no name
//      yet); a refused open waits 10 seconds and tries again, up to 50 times;
//   2. a file this open made is written whole and synced, and only then put
//      in place under its name; when another node put its own there first,
//      this one is dropped at the close and theirs is opened as in 3;
//   3. an existing file: read the head and the size and judge them by the
//      rule tallyback-stats --check applies too (checkStatsFile):
//      empty (holds nothing yet): the ring, synced, then the head, synced,
//        in place, so that it keeps its owner and permissions; a failure
//        cuts it back to the length it had;
//      sound: unless this very session is the node's newest stored record
//        already (a power cut took the marker of the run that stored it),
//        the record into its slot, synced, then the head, synced; a
//        refused write or sync puts back the slot and the head it found;
//      damaged: nothing is written;
//   4. close.
// Every failure leaves the file as it was, and the session is stored only
// when 2 or 3 wrote it and the close succeeded.
#include "stats/stats_update.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/dos.h"
#include "platform/host.h"
#include "stats/history_append.h"
#include "stats/stats_check.h"
#include "stats/stats_format.h"
#include "stats/stats_rules.h"

namespace {

constexpr int kOpenAttempts = 50;
constexpr ULONG kOpenPauseMs = 10000;
constexpr std::int64_t kLargestPosition = 0x7FFFFFFF;  // DosSetFilePtr takes a LONG

// The one time of the run: every stamp and date this update writes.
struct Now {
    std::uint32_t stamp = 0;
    std::tm date{};
};

Now takeNow() {
    Now now;
    std::time_t t = currentTime();
    // Stamps are unsigned 32 bits in the file, good to 2106; past that they
    // wrap like the counters do, while the date text still comes from the
    // full time.
    now.stamp = static_cast<std::uint32_t>(static_cast<std::uint64_t>(t));
    if (!toLocalTime(t, &now.date)) now.date = std::tm{};
    return now;
}

APIRET openOrCreate(const char* name, HFILE* file, ULONG* action) {
    return DosOpen(name, file, action, 0, FILE_NORMAL,
                   OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                   OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE, nullptr);
}

void waitForTheFile(const char* name, int attempt) {
    std::printf("Can't open %s. Waiting 10 seconds. Please wait. Try # %d\n", name, attempt);
    std::fflush(stdout);  // seen while we wait, also when the output goes to a log
    DosSleep(kOpenPauseMs);
}

bool writeAt(HFILE file, std::int64_t offset, const unsigned char* bytes, std::size_t count) {
    ULONG position = 0;
    if (offset < 0 || offset > kLargestPosition ||
        DosSetFilePtr(file, static_cast<LONG>(offset), FILE_BEGIN, &position) != NO_ERROR ||
        position != static_cast<ULONG>(offset))
        return false;
    ULONG written = 0;
    APIRET rc = DosWrite(file, bytes, static_cast<ULONG>(count), &written);
    return rc == NO_ERROR && written == count;
}

// Reads up to count bytes at offset; *actual tells how many there were.
bool readAt(HFILE file, std::int64_t offset, unsigned char* bytes, std::size_t count,
            ULONG* actual) {
    ULONG position = 0;
    *actual = 0;
    if (offset < 0 || offset > kLargestPosition ||
        DosSetFilePtr(file, static_cast<LONG>(offset), FILE_BEGIN, &position) != NO_ERROR ||
        position != static_cast<ULONG>(offset))
        return false;
    return DosRead(file, bytes, static_cast<ULONG>(count), actual) == NO_ERROR;
}

// What the calling sequence came to, before the close.
enum class Written { Stored, Failed, TakenFirst, Damaged, Unreadable, AlreadyStored };

// The bytes of a new file: the head, then the ring with the record in slot
// 0 unless it stays out, blank slots after it.
std::vector<unsigned char> newFileBytes(const CallRecord& record, bool skipRing, const Now& now) {
    std::vector<unsigned char> bytes(kNewStatsFileSize, 0);
    encodeStatsHead(newStatsHead(record, now.stamp, now.date), bytes.data());
    if (!skipRing) encodeCallRecord(record, bytes.data() + ringSlotOffset(0));
    return bytes;
}

// A file this run made has no name yet: it is written whole and synced, and
// only then put in place, so no other node, viewer or later run ever sees it
// short, and a run stopped before leaves nothing.
Written createWhole(HFILE file, const CallRecord& record, bool skipRing, const Now& now) {
    std::vector<unsigned char> bytes = newFileBytes(record, skipRing, now);
    if (!writeAt(file, 0, bytes.data(), bytes.size()) || DosResetBuffer(file) != NO_ERROR)
        return Written::Failed;
    APIRET placed = DosPutInPlace(file);
    if (placed == ERROR_FILE_EXISTS) return Written::TakenFirst;
    return placed == NO_ERROR ? Written::Stored : Written::Failed;
}

// A file that holds nothing yet is written in place, so that it keeps its
// owner and permissions: the ring first, then the head, each synced.  Until
// the head is there the file still holds nothing; a failure cuts it back to
// the length it had, empty for a sysop's empty file.
Written initialise(HFILE file, const CallRecord& record, bool skipRing, const Now& now,
                   ULONG length) {
    std::vector<unsigned char> bytes = newFileBytes(record, skipRing, now);
    bool written = writeAt(file, kStatsHeadSize, bytes.data() + kStatsHeadSize,
                           bytes.size() - kStatsHeadSize) &&
                   DosResetBuffer(file) == NO_ERROR &&
                   writeAt(file, 0, bytes.data(), kStatsHeadSize) &&
                   DosResetBuffer(file) == NO_ERROR;
    if (written) return Written::Stored;
    DosSetFileSize(file, length);
    DosResetBuffer(file);
    return Written::Failed;
}

// The slot after current as the update found it: the one the record goes to.
// The look for this session among the node's newest records reads it with
// them; otherwise updateSound reads it itself.
struct NextSlot {
    bool read = false;
    unsigned char bytes[kCallRecordSize];
};

// Puts back the bytes an update found, best effort, after one of its writes
// or syncs was refused: the record's slot (in a full ring it held the oldest
// call) and the head, so that the file never shows a record its head does
// not count.
void restoreFound(HFILE file, const unsigned char* slot, std::int64_t slotOffset,
                  const unsigned char* head) {
    if (slot != nullptr) writeAt(file, slotOffset, slot, kCallRecordSize);
    writeAt(file, 0, head, kStatsHeadSize);
    DosResetBuffer(file);
}

// A sound file whose head is foundHead.  Order against interruption: the
// record into its slot first (the old head does not point at it yet), then
// the head in one write; each synced.  Nothing is written outside the ring
// the head names, and a refused write or sync puts back what was there.
Written updateSound(HFILE file, const unsigned char* foundHead, NextSlot& next,
                    const CallRecord& record, bool skipRing, const Now& now) {
    StatsHead head = decodeStatsHead(foundHead);
    applySession(head, record, skipRing, now.stamp, now.date);

    const std::int64_t slotOffset = static_cast<std::int64_t>(ringSlotOffset(head.header.current));
    const unsigned char* found = nullptr;
    if (!skipRing) {
        if (!next.read) {
            ULONG got = 0;
            if (!readAt(file, slotOffset, next.bytes, kCallRecordSize, &got) ||
                got != kCallRecordSize)
                return Written::Unreadable;
        }
        found = next.bytes;
        unsigned char slot[kCallRecordSize];
        encodeCallRecord(record, slot);
        if (!writeAt(file, slotOffset, slot, kCallRecordSize) || DosResetBuffer(file) != NO_ERROR) {
            restoreFound(file, found, slotOffset, foundHead);
            return Written::Failed;
        }
    }
    unsigned char headBytes[kStatsHeadSize];
    encodeStatsHead(head, headBytes);
    if (!writeAt(file, 0, headBytes, kStatsHeadSize) || DosResetBuffer(file) != NO_ERROR) {
        restoreFound(file, found, slotOffset, foundHead);
        return Written::Failed;
    }
    return Written::Stored;
}

// True when the newest stored record of node is exactly record: a node's
// sessions are stored in the order they end, so that is the one place a
// session already stored can be.  Looks back from current over the stored
// slots, a few at a time, to the first of the node's.
// The first read takes the slot after current too, when it follows in the
// file, for the update (*next).
bool isNewestOfItsNode(HFILE file, const StatsHeader& header, std::int16_t node,
                       const unsigned char (&record)[kCallRecordSize], NextSlot* next) {
    constexpr std::int32_t kSlotsAtOnce = 16;
    const std::int32_t slots = header.lastSlot + 1;
    const std::int32_t stored = (header.current - header.oldest + slots) % slots + 1;
    static const unsigned char blank[kCallRecordSize] = {};
    std::vector<unsigned char> bytes((kSlotsAtOnce + 1) * kCallRecordSize);
    for (std::int32_t back = 0; back < stored;) {
        // Slots current - back down to the chunk's first, none before slot 0.
        std::int32_t last = (header.current - back + slots) % slots;
        std::int32_t count = std::min({kSlotsAtOnce, last + 1, stored - back});
        std::int32_t first = last - count + 1;
        const std::int32_t withNext = back == 0 && header.current < header.lastSlot ? 1 : 0;
        const ULONG wanted = static_cast<ULONG>(count + withNext) * kCallRecordSize;
        ULONG got = 0;
        if (!readAt(file, static_cast<std::int64_t>(ringSlotOffset(first)), bytes.data(), wanted,
                    &got) ||
            got != wanted)
            return false;
        if (withNext) {
            std::memcpy(next->bytes,
                        bytes.data() + static_cast<std::size_t>(count) * kCallRecordSize,
                        kCallRecordSize);
            next->read = true;
        }
        for (std::int32_t i = count - 1; i >= 0; --i) {
            const unsigned char* at = bytes.data() + static_cast<std::size_t>(i) * kCallRecordSize;
            if (std::memcmp(at, blank, kCallRecordSize) == 0) continue;
            if (decodeCallRecord(at).node == node)
                return std::memcmp(at, record, kCallRecordSize) == 0;
        }
        back += count;
    }
    return false;
}

// An existing file: nothing is written until the head and the size have been
// read and judged.  Only a head of zero bytes in a file no longer than a new
// one needs the rest of the file for that.
Written updateExisting(HFILE file, const CallRecord& record, bool skipRing, bool refuseRepeat,
                       const Now& now) {
    std::vector<unsigned char> bytes(kStatsHeadSize);
    ULONG got = 0;
    if (!readAt(file, 0, bytes.data(), bytes.size(), &got)) return Written::Unreadable;
    ULONG size = 0;
    if (got > 0 && DosSetFilePtr(file, 0, FILE_END, &size) != NO_ERROR) return Written::Unreadable;
    if (statsVerdictNeedsWholeFile(bytes.data(), got, size)) {
        bytes.resize(size);
        if (!readAt(file, 0, bytes.data(), bytes.size(), &got)) return Written::Unreadable;
    }
    StatsVerdict verdict = checkStatsFile(bytes.data(), got, size);
    switch (verdict.state) {
    case StatsState::Empty: return initialise(file, record, skipRing, now, size);
    case StatsState::Damaged: return Written::Damaged;
    case StatsState::Sound: break;
    }
    StatsHead head = decodeStatsHead(bytes.data());
    // The statistics reach the disk before the run marker; a power cut
    // between the two leaves this session stored and its marker old.
    unsigned char slot[kCallRecordSize];
    encodeCallRecord(record, slot);
    NextSlot next;
    if (refuseRepeat && isNewestOfItsNode(file, head.header, record.node, slot, &next))
        return Written::AlreadyStored;
    return updateSound(file, bytes.data(), next, record, skipRing, now);
}

}  // namespace

std::string probeText(const StatsFileProbe& probe) {
    char text[160];
    if (!probe.found) {
        std::snprintf(text, sizeof text, "DosQueryFSAttach error: return code = %u\n",
                      static_cast<unsigned>(probe.returnCode));
        return text;
    }
    return "szFSDName = " + probe.fsdName + "\nCallerlog Name: " + probe.name + "\n";
}

StatsUpdate updateStatistics(const char* name, const CallRecord& record, bool skipRing,
                             bool refuseRepeat) {
    StatsUpdate update;
    const std::string fileName = name;
    int takenFirst = 0;
    for (int attempt = 1; attempt <= kOpenAttempts;) {
        HFILE file = 0;
        ULONG action = 0;
        if (openOrCreate(name, &file, &action) != NO_ERROR) {
            waitForTheFile(name, attempt++);
            continue;
        }
        Now now = takeNow();
        Written written = action == FILE_CREATED
                              ? createWhole(file, record, skipRing, now)
                              : updateExisting(file, record, skipRing, refuseRepeat, now);
        // The history follows the statistics, under the same open.
        std::string history;
        if (written == Written::Stored) history = appendToHistory(file, record, skipRing);
        // A made file not put in place goes with its handle.
        bool closed = DosClose(file) == NO_ERROR;
        switch (written) {
        case Written::TakenFirst:
            // Another node made the file meanwhile: open theirs, as any
            // existing file, without counting an attempt.
            if (++takenFirst > kOpenAttempts) {
                update.text = "Can't write " + fileName + "\n";
                return update;
            }
            continue;
        case Written::Stored:
            if (closed) {
                update.outcome = StatsOutcome::Stored;
                update.text = history;
                return update;
            }
            update.text = "Can't write " + fileName + "\n";  // written data may not have reached it
            return update;
        case Written::Failed: update.text = "Can't write " + fileName + "\n"; return update;
        case Written::Damaged:
            update.text = "Statistics file " + fileName + " is damaged, not updated\n";
            return update;
        case Written::Unreadable: update.text = "Can't read " + fileName + "\n"; return update;
        case Written::AlreadyStored:
            update.outcome = StatsOutcome::AlreadyStored;
            update.text = "Log already exists, stopped\n";
            return update;
        }
    }
    return update;  // held by other nodes through every wait
}
