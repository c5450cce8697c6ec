#include "stats/stats_update.h"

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
    std::int32_t stamp = 0;
    std::tm date{};
};

Now takeNow() {
    Now now;
    std::time_t t = currentTime();
    // Stamps are 32 bits wide in the file; past 2038 they wrap like the
    // counters do, while the date text still comes from the full time.
    now.stamp = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(t)));
    if (!toLocalTime(t, &now.date)) now.date = std::tm{};
    return now;
}

// A block's stamp as a local date.  Stamp 0 is the mark of a block that no
// session has set: it is taken as having no date, so such a block is never
// rolled over and stays 40 zero bytes until a session of its kind sets it,
// whatever the time zone.
bool stampDate(std::int32_t stamp, std::tm* date) {
    if (stamp == 0) return false;
    std::time_t t = stamp;
    return toLocalTime(t, date);
}

bool openWithWaiting(const char* name, HFILE* file, ULONG* action) {
    for (int attempt = 1; attempt <= kOpenAttempts; ++attempt) {
        APIRET rc = DosOpen(name, file, action, 0, FILE_NORMAL,
                            OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                            OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE, nullptr);
        if (rc == NO_ERROR) return true;
        std::printf("Can't open %s. Waiting 10 seconds. Please wait. Try # %d\n", name, attempt);
        std::fflush(stdout);  // seen while we wait, also when the output goes to a log
        DosSleep(kOpenPauseMs);
    }
    return false;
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

// A file this run made (or found empty) is written whole: the head, then the
// ring with the record in slot 0 unless it stays out, blank slots after it.
// If that fails the file is removed while it is still held, so that the next
// run makes it afresh instead of finding it damaged.
StatsOutcome createFile(HFILE file, const char* name, const CallRecord& record, bool skipRing,
                        const Now& now) {
    std::vector<unsigned char> bytes(kNewStatsFileSize, 0);
    encodeStatsHead(newStatsHead(record, now.stamp, now.date), bytes.data());
    if (!skipRing) encodeCallRecord(record, bytes.data() + ringSlotOffset(0));

    bool written = writeAt(file, 0, bytes.data(), bytes.size()) && DosResetBuffer(file) == NO_ERROR;
    if (!written) {
        DosDelete(name);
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
    if (got == 0) return createFile(file, name, record, skipRing, now);  // an interrupted creation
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

    HFILE file = 0;
    ULONG action = 0;
    if (!openWithWaiting(fileName.name, &file, &action)) return StatsOutcome::NotStored;

    Now now = takeNow();
    if (action == FILE_CREATED) return createFile(file, fileName.name, record, skipRing, now);
    return updateFile(file, fileName.name, record, skipRing, now);
}
