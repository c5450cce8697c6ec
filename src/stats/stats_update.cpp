#include "stats/stats_update.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>

#include "platform/host.h"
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

// A block's stamp as a local date.  Stamp 0 is the mark of a block that no
// session has set: it is taken as having no date, so such a block is never
// rolled over and stays 40 zero bytes until a session of its kind sets it,
// whatever the time zone.
bool stampDate(std::uint32_t stamp, std::tm* date) {
    if (stamp == 0) return false;
    std::time_t t = static_cast<std::time_t>(stamp);
    return toLocalTime(t, date);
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

StatsOutcome cantWrite(const char* name) {
    std::printf("Can't write %s\n", name);
    return StatsOutcome::NotStored;
}

// The bytes of a new file: the head, then the ring with the record in slot
// 0 unless it stays out, blank slots after it.
std::vector<unsigned char> newFileBytes(const CallRecord& record, bool skipRing, const Now& now) {
    std::vector<unsigned char> bytes(kNewStatsFileSize, 0);
    encodeStatsHead(newStatsHead(record, now.stamp, now.date), bytes.data());
    if (!skipRing) encodeCallRecord(record, bytes.data() + ringSlotOffset(0));
    return bytes;
}

enum class Made { stored, notStored, takenFirst };

// A file this run made has no name yet: it is written whole and synced, and
// only then put in place, so no other node, viewer or later run ever sees it
// short, and a run stopped before leaves nothing.  When another node put its
// file in place first, this one is dropped and the session goes into theirs.
Made createFile(HFILE file, const char* name, const CallRecord& record, bool skipRing,
                const Now& now) {
    std::vector<unsigned char> bytes = newFileBytes(record, skipRing, now);
    APIRET placed = ERROR_WRITE_FAULT;
    if (writeAt(file, 0, bytes.data(), bytes.size()) && DosResetBuffer(file) == NO_ERROR)
        placed = DosPutInPlace(file);
    if (placed != NO_ERROR) {
        DosClose(file);  // the nameless file goes with its handle
        if (placed == ERROR_FILE_EXISTS) return Made::takenFirst;
        cantWrite(name);
        return Made::notStored;
    }
    if (DosClose(file) != NO_ERROR) {
        cantWrite(name);
        return Made::notStored;
    }
    return Made::stored;
}

// True when the file holds no session yet: empty, as a sysop may make it, or
// as a run stopped while initialising such a file leaves it (the ring goes
// first, from offset 364, and the head last): longer than the head, no longer
// than a new file, zero bytes in the head and after slot 0.  *length is its
// size.
bool holdsNothingYet(HFILE file, ULONG* length) {
    std::vector<unsigned char> bytes(kNewStatsFileSize + 1);
    if (!readAt(file, 0, bytes.data(), bytes.size(), length) || *length > kNewStatsFileSize ||
        (*length != 0 && *length <= kStatsHeadSize))
        return false;
    auto zero = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to && i < *length; ++i)
            if (bytes[i] != 0) return false;
        return true;
    };
    return zero(0, kStatsHeadSize) && zero(ringSlotOffset(1), *length);
}

// Such a file is written in place, so that it keeps its owner and
// permissions: the ring first, then the head, each synced.  Until the head is
// there the file still holds nothing; a failure cuts it back to the length
// it had, empty for a sysop's empty file.
StatsOutcome initialiseFile(HFILE file, const char* name, const CallRecord& record, bool skipRing,
                            const Now& now, ULONG length) {
    std::vector<unsigned char> bytes = newFileBytes(record, skipRing, now);
    bool written = writeAt(file, kStatsHeadSize, bytes.data() + kStatsHeadSize,
                           bytes.size() - kStatsHeadSize) &&
                   DosResetBuffer(file) == NO_ERROR &&
                   writeAt(file, 0, bytes.data(), kStatsHeadSize) && DosResetBuffer(file) == NO_ERROR;
    if (!written) {
        DosSetFileSize(file, length);
        DosResetBuffer(file);
        DosClose(file);
        return cantWrite(name);
    }
    if (DosClose(file) != NO_ERROR) return cantWrite(name);
    return StatsOutcome::Stored;
}

StatsOutcome damaged(HFILE file, const char* name) {
    std::printf("Statistics file %s is damaged, not updated\n", name);
    DosClose(file);
    return StatsOutcome::NotStored;
}

// An existing file.  Nothing is written until the whole head has been read
// and found sound, and nothing is written outside the length it implies.
// Order against interruption: the record into its slot first (the old head
// does not point at it yet), then the head in one write; each synced.
StatsOutcome updateFile(HFILE file, const char* name, const CallRecord& record, bool skipRing,
                        const Now& now) {
    unsigned char headBytes[kStatsHeadSize];
    ULONG got = 0;
    if (!readAt(file, 0, headBytes, kStatsHeadSize, &got)) {
        std::printf("Can't read %s\n", name);
        DosClose(file);
        return StatsOutcome::NotStored;
    }
    // Only a head of zero bytes needs the look at the whole file.
    ULONG foundLength = 0;
    if (std::all_of(headBytes, headBytes + got, [](unsigned char b) { return b == 0; }) &&
        holdsNothingYet(file, &foundLength))
        return initialiseFile(file, name, record, skipRing, now, foundLength);
    if (got < kStatsHeadSize) return damaged(file, name);

    StatsHead head = decodeStatsHead(headBytes);
    if (!statsHeaderValid(head.header)) return damaged(file, name);
    std::int64_t length = statsFileLengthFor(head.header);
    if (length > kLargestPosition + 1) return damaged(file, name);  // beyond what we can address
    unsigned char lastByte = 0;
    if (!readAt(file, length - 1, &lastByte, 1, &got)) {
        std::printf("Can't read %s\n", name);
        DosClose(file);
        return StatsOutcome::NotStored;
    }
    if (got != 1) return damaged(file, name);

    if (!skipRing) advanceRing(head.header);
    std::tm date{};
    if (stampDate(head.callerTotals.stamp, &date) && dayRollsOver(date, now.date))
        rollOver(head.callerTotals, head.prevCallerTotals, now.stamp, now.date);
    if (stampDate(head.mailTotals.stamp, &date) && dayRollsOver(date, now.date))
        rollOver(head.mailTotals, head.prevMailTotals, now.stamp, now.date);
    DayTotals& totals = sessionTotals(head, record);
    addSession(totals, record, now.stamp, now.date);
    raiseHolders(sessionHolders(head, record), totals);

    if (!skipRing) {
        unsigned char slot[kCallRecordSize];
        encodeCallRecord(record, slot);
        if (!writeAt(file, static_cast<std::int64_t>(ringSlotOffset(head.header.current)), slot,
                     kCallRecordSize) ||
            DosResetBuffer(file) != NO_ERROR) {
            DosClose(file);
            return cantWrite(name);
        }
    }
    encodeStatsHead(head, headBytes);
    if (!writeAt(file, 0, headBytes, kStatsHeadSize) || DosResetBuffer(file) != NO_ERROR) {
        DosClose(file);
        return cantWrite(name);
    }
    if (DosClose(file) != NO_ERROR) return cantWrite(name);
    return StatsOutcome::Stored;
}

}  // namespace

StatsOutcome updateStatistics(const CallRecord& record, bool skipRing) {
    StatsFileName fileName = statisticsFileName();
    if (fileName.rc != NO_ERROR) return StatsOutcome::ProbeFailed;

    int takenFirst = 0;
    for (int attempt = 1; attempt <= kOpenAttempts;) {
        HFILE file = 0;
        ULONG action = 0;
        if (openOrCreate(fileName.name, &file, &action) != NO_ERROR) {
            waitForTheFile(fileName.name, attempt++);
            continue;
        }
        Now now = takeNow();
        if (action != FILE_CREATED) return updateFile(file, fileName.name, record, skipRing, now);
        switch (createFile(file, fileName.name, record, skipRing, now)) {
        case Made::stored:
            return StatsOutcome::Stored;
        case Made::notStored:
            return StatsOutcome::NotStored;
        case Made::takenFirst:
            // Another node made the file meanwhile: open theirs, as any
            // existing file, without counting an attempt.
            if (++takenFirst > kOpenAttempts) return cantWrite(fileName.name);
            break;
        }
    }
    return StatsOutcome::NotStored;
}
