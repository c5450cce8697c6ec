// The statistics file's one calling sequence, in updateStatistics alone:
//   0. a clock outside the stamps the file can hold stores nothing;
//   1. open it exclusively, making it when missing (a new file has no name
//      yet where the file system allows); an open refused because another
//      opener holds the file waits until the holder lets go, at most 10
//      seconds, and tries again, up to 50 times; any other failure ends the
//      step at once;
//   2. a file this open made is written in the order a file holding nothing
//      yet is (the ring, synced, then the head, synced), and only then put in
//      place under its name; when another node put its own there first, this
//      one is dropped at the close and theirs is opened as in 3;
//   3. an existing file: read the head and the size and judge them by the
//      rule tallyback-stats --check applies too (checkStatsFile):
//      empty (holds nothing yet): the ring, synced, then the head, synced,
//        in place, so that it keeps its owner and permissions; a failure
//        cuts it back to the length it had;
//      sound: unless this very session is the node's newest stored record
//        already (a power cut took the marker of the run that stored it;
//        told by where it stands in its log, not by every byte),
//        the record into its slot, synced, then the head, synced; a
//        refused write or sync puts back the slot and the head it found;
//      damaged: nothing is written;
//   4. close.
// A session kept out of the ring goes into the history first, when there is
// one (holdKeptOut, history_append.h): in 2 and 3, just before the head
// that counts it, and it is taken out again when the count fails; a history
// that cannot take it stores nothing.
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
#include "platform/file_identity.h"
#include "platform/host.h"
#include "platform/return_text.h"
#include "stats/history_append.h"
#include "stats/stats_check.h"
#include "stats/stats_format.h"
#include "stats/stats_read.h"
#include "stats/stats_ring.h"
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

// Stamps are unsigned 32 bits in the file, and stamp 0 marks a block never
// set: a clock outside 1 .. 2^32 - 1 would write a stamp that is not its
// date text, a file the soundness rule calls damaged.
bool stampable(std::time_t t) {
    return static_cast<std::int64_t>(t) >= 1 && static_cast<std::int64_t>(t) <= 0xFFFFFFFFll;
}

Now takeNow() {
    Now now;
    std::time_t t = currentTime();
    now.stamp = stampable(t) ? static_cast<std::uint32_t>(static_cast<std::uint64_t>(t)) : 0;
    if (!toLocalTime(t, &now.date)) now.date = std::tm{};
    return now;
}

std::string clockText(const std::string& name) {
    return "The clock lies outside the times " + name +
           " can hold (1970-01-01 00:00:01 to 2106-02-07 06:28:15 UTC): session not stored\n";
}

// Waiting helps only when another opener holds the file (or a lock on it);
// a file that cannot be opened for any other reason stays so.
bool refusedByAnotherOpener(APIRET rc) {
    return rc == ERROR_SHARING_VIOLATION || rc == ERROR_LOCK_VIOLATION;
}

APIRET openOrCreate(const char* name, HFILE* file, ULONG* action) {
    return DosOpen(name, file, action, 0, FILE_NORMAL,
                   OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                   OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE, nullptr);
}

// Up to 10 seconds, over as soon as the other opener lets go: nodes that
// end at once follow one another in milliseconds.
// Why the file could not be opened, in words.  The open answers "permission
// denied" for a name that is no regular file too, so that case is looked up.
std::string openFailureWords(const char* name, APIRET rc) {
    FileIdentity identity;
    if (rc == ERROR_ACCESS_DENIED && queryFileIdentity(name, &identity) == NO_ERROR) {
        switch (identity.kind) {
        case FileKind::directory: return "it is a directory";
        case FileKind::pipe: return "it is a FIFO";
        case FileKind::missing:
        case FileKind::regular: break;
        default: return "it is not a regular file";
        }
    }
    return returnCodeWords(rc);
}

void waitForTheFile(const char* name, int attempt) {
    std::printf("Can't open %s. Waiting 10 seconds. Please wait. Try # %d\n", name, attempt);
    std::fflush(stdout);  // seen while we wait, also when the output goes to a log
    DosWaitUntilFree(name, kOpenPauseMs);
}

// Sets the file position to offset; false when it cannot be set there.
bool seekTo(HFILE file, std::int64_t offset) {
    ULONG position = 0;
    return offset >= 0 && offset <= kLargestPosition &&
           DosSetFilePtr(file, static_cast<LONG>(offset), FILE_BEGIN, &position) == NO_ERROR &&
           position == static_cast<ULONG>(offset);
}

bool writeAt(HFILE file, std::int64_t offset, const unsigned char* bytes, std::size_t count) {
    if (!seekTo(file, offset)) return false;
    ULONG written = 0;
    APIRET rc = DosWrite(file, bytes, static_cast<ULONG>(count), &written);
    return rc == NO_ERROR && written == count;
}

// Reads up to count bytes at offset; *actual tells how many there were.
bool readAt(HFILE file, std::int64_t offset, unsigned char* bytes, std::size_t count,
            ULONG* actual) {
    *actual = 0;
    if (!seekTo(file, offset)) return false;
    return DosRead(file, bytes, static_cast<ULONG>(count), actual) == NO_ERROR;
}

// What the calling sequence came to, before the close.
// HistoryRefused: a session kept out of the ring that the history, there,
// could not take.
enum class Written {
    Stored,
    Failed,
    TakenFirst,
    Damaged,
    Unreadable,
    AlreadyStored,
    HistoryRefused
};

// A session kept out of the ring goes into the history, synced, before the
// statistics count it: it has no other record.  True when it may be counted.
bool keptOutHeld(HFILE file, bool skipRing, bool ringStored, const CallRecord& record,
                 KeptOutHold* hold) {
    return !skipRing || holdKeptOut(file, ringStored, record, *hold);
}

// The bytes of a new file: the head, then the ring with the record in slot
// 0 unless it stays out, blank slots after it.
std::vector<unsigned char> newFileBytes(const CallRecord& record, bool skipRing, const Now& now) {
    std::vector<unsigned char> bytes(kNewStatsFileSize, 0);
    encodeStatsHead(newStatsHead(record, now.stamp, now.date), bytes.data());
    if (!skipRing) encodeCallRecord(record, bytes.data() + ringSlotOffset(0));
    return bytes;
}

// Writes a new file's bytes as a file that holds nothing yet is filled: all
// after the head, synced, then the head, synced.  Until the head is there
// the file holds nothing by the soundness rule, at every length it may have.
bool fillNewFile(HFILE file, const std::vector<unsigned char>& bytes) {
    return writeAt(file, kStatsHeadSize, bytes.data() + kStatsHeadSize,
                   bytes.size() - kStatsHeadSize) &&
           DosResetBuffer(file) == NO_ERROR && writeAt(file, 0, bytes.data(), kStatsHeadSize) &&
           DosResetBuffer(file) == NO_ERROR;
}

// A file this run made has no name yet, as a rule: it is filled and synced,
// and only then put in place, so no other node, viewer or later run ever
// sees it short, and a run stopped before leaves nothing.  Where the file
// system can give a finished file its name only by replacing whatever has
// it, the file was made under its name, empty, and the order of the fill
// keeps it one that holds nothing yet until the head is written.
Written createWhole(HFILE file, const CallRecord& record, bool skipRing, const Now& now,
                    KeptOutHold* hold) {
    if (!keptOutHeld(file, skipRing, false, record, hold)) return Written::HistoryRefused;
    std::vector<unsigned char> bytes = newFileBytes(record, skipRing, now);
    if (!fillNewFile(file, bytes)) {
        // Goes at the close; made under its name where the file system keeps
        // an open file's name, it is cut back to holding nothing first.
        DosSetFileSize(file, 0);
        DosResetBuffer(file);
        return Written::Failed;
    }
    APIRET placed = DosPutInPlace(file);
    if (placed == ERROR_FILE_EXISTS) return Written::TakenFirst;
    return placed == NO_ERROR ? Written::Stored : Written::Failed;
}

// A file that holds nothing yet is written in place, so that it keeps its
// owner and permissions: the ring first, then the head, each synced.  Until
// the head is there the file still holds nothing; a failure cuts it back to
// the length it had, empty for a sysop's empty file.
Written initialise(HFILE file, const CallRecord& record, bool skipRing, const Now& now,
                   ULONG length, KeptOutHold* hold) {
    if (!keptOutHeld(file, skipRing, false, record, hold)) return Written::HistoryRefused;
    if (fillNewFile(file, newFileBytes(record, skipRing, now))) return Written::Stored;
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
                    const CallRecord& record, bool skipRing, const Now& now, KeptOutHold* hold) {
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
    if (!keptOutHeld(file, skipRing, true, record, hold)) return Written::HistoryRefused;
    unsigned char headBytes[kStatsHeadSize];
    encodeStatsHead(head, headBytes);
    if (!writeAt(file, 0, headBytes, kStatsHeadSize) || DosResetBuffer(file) != NO_ERROR) {
        restoreFound(file, found, slotOffset, foundHead);
        return Written::Failed;
    }
    return Written::Stored;
}

// True when stored is the record of this very session: the same node and
// kind, the same start and end, and the same place in the node's caller log.
// Not every byte: the bytes of a mail session come from the sizes of the
// received files at run time, and noShow from the lists at run time, and
// either may have changed between a run that was cut off and its rerun.
bool sameSession(const CallRecord& stored, const CallRecord& record) {
    return stored.node == record.node && stored.type == record.type &&
           stored.startDate == record.startDate && stored.startTime == record.startTime &&
           stored.endDate == record.endDate && stored.endTime == record.endTime &&
           stored.logStart == record.logStart && stored.logEnd == record.logEnd;
}

// True when the newest stored record of the record's node is this session
// (sameSession): a node's sessions are stored in the order they end, so that
// is the one place a session already stored can be.  Looks back from
// current over the stored slots, a few at a time, to the first of the
// node's.  Never at the slot after current: in a full ring that is where an
// update writes before its head points there, so after a cut it may hold
// this very session uncounted, and it is the oldest call, no newest one.
// The first read takes the slot after current too, when it follows in the
// file, for the update (*next).
bool isNewestOfItsNode(HFILE file, const StatsHeader& header, const CallRecord& record,
                       NextSlot* next) {
    constexpr std::int32_t kSlotsAtOnce = 16;
    const std::int32_t slots = header.lastSlot + 1;
    const std::int32_t stored =
        std::min((header.current - header.oldest + slots) % slots + 1, slots - 1);
    std::vector<unsigned char> bytes((kSlotsAtOnce + 1) * kCallRecordSize);
    std::int32_t first = 0;  // the slots in bytes: first to last
    std::int32_t last = -1;
    // A slot the chunk read last does not hold starts the next chunk: the
    // slots from it down to the chunk's first, none before slot 0.
    auto slotBytes = [&](std::int32_t slot, std::int32_t back) -> const unsigned char* {
        if (slot < first || slot > last) {
            last = slot;
            std::int32_t count = std::min({kSlotsAtOnce, last + 1, stored - back});
            first = last - count + 1;
            const std::int32_t withNext = back == 0 && header.current < header.lastSlot ? 1 : 0;
            const ULONG wanted = static_cast<ULONG>(count + withNext) * kCallRecordSize;
            ULONG got = 0;
            if (!readAt(file, static_cast<std::int64_t>(ringSlotOffset(first)), bytes.data(),
                        wanted, &got) ||
                got != wanted)
                return nullptr;
            if (withNext) {
                std::memcpy(next->bytes,
                            bytes.data() + static_cast<std::size_t>(count) * kCallRecordSize,
                            kCallRecordSize);
                next->read = true;
            }
        }
        return bytes.data() + static_cast<std::size_t>(slot - first) * kCallRecordSize;
    };
    bool newest = false;
    walkRing(header, RingOrder::NewestFirst, stored, slotBytes,
             [&](std::int32_t, const unsigned char* at) {
                 CallRecord found = decodeCallRecord(at);
                 if (found.node != record.node) return true;
                 newest = sameSession(found, record);
                 return false;
             });
    return newest;
}

// An existing file: nothing is written until the head and the size have been
// read and judged.  Only a head of zero bytes in a file no longer than a new
// one needs the rest of the file for that.
Written updateExisting(HFILE file, const CallRecord& record, bool skipRing, bool markerChecked,
                       const Now& now, KeptOutHold* hold) {
    JudgedStatsFile judged;
    if (readAndJudgeStatsFile(file, judged) != StatsJudging::Judged) return Written::Unreadable;
    const std::vector<unsigned char>& bytes = judged.bytes;
    switch (judged.verdict.state) {
    case StatsState::Empty:
        return initialise(file, record, skipRing, now, static_cast<ULONG>(judged.size), hold);
    case StatsState::Damaged: return Written::Damaged;
    case StatsState::Sound: break;
    }
    StatsHead head = decodeStatsHead(bytes.data());
    // The statistics of a session in the ring reach the disk before the run
    // marker; a power cut between the two leaves it stored and its marker old.
    NextSlot next;
    if (markerChecked && isNewestOfItsNode(file, head.header, record, &next))
        return Written::AlreadyStored;
    return updateSound(file, bytes.data(), next, record, skipRing, now, hold);
}

}  // namespace

std::string statsClockText(const char* name) {
    return stampable(currentTime()) ? std::string() : clockText(name);
}

StatsUpdate updateStatistics(const char* name, const CallRecord& record, bool skipRing,
                             bool markerChecked) {
    StatsUpdate update{StatsOutcome::NotStored, {}};
    const std::string fileName = name;
    update.text = statsClockText(name);
    if (!update.text.empty()) return update;
    int takenFirst = 0;
    for (int attempt = 1; attempt <= kOpenAttempts;) {
        HFILE file = 0;
        ULONG action = 0;
        APIRET opened = openOrCreate(name, &file, &action);
        if (opened != NO_ERROR) {
            if (!refusedByAnotherOpener(opened)) {
                update.text =
                    "Can't open " + fileName + ": " + openFailureWords(name, opened) + "\n";
                return update;
            }
            waitForTheFile(name, attempt++);
            continue;
        }
        Now now = takeNow();
        if (now.stamp == 0) {
            // The clock passed the last stamp while this run waited.
            DosClose(file);
            update.text = clockText(fileName);
            return update;
        }
        KeptOutHold hold;
        Written written = action == FILE_CREATED
                              ? createWhole(file, record, skipRing, now, &hold)
                              : updateExisting(file, record, skipRing, markerChecked, now, &hold);
        // The history follows the statistics, under the same open; for a
        // session kept out of the ring it came before the count.
        std::string history = hold.text;
        if (written == Written::Stored && !skipRing)
            history = appendToHistory(file, record, skipRing);
        // A made file not put in place goes with its handle.
        bool closed = DosClose(file) == NO_ERROR;
        // Not counted after all: the session goes out of the history again.
        releaseKeptOut(hold, written == Written::Stored && closed);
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
        case Written::HistoryRefused: update.text = history; return update;
        case Written::AlreadyStored:
            update.outcome = StatsOutcome::AlreadyStored;
            update.text = "Log already exists, stopped\n";
            return update;
        }
    }
    return update;  // held by other nodes through every wait
}
