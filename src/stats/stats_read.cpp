#include "stats/stats_read.h"

#include <algorithm>
#include <cstring>

#include "platform/dos.h"
#include "platform/return_text.h"

namespace {

bool heldByOther(APIRET rc) { return rc == ERROR_SHARING_VIOLATION || rc == ERROR_LOCK_VIOLATION; }

// Reads count bytes from the file position; false on a read failure or when
// the file ends first.
bool readFully(HFILE handle, unsigned char* buffer, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(count - done, 1u << 20));
        ULONG actual = 0;
        if (DosRead(handle, buffer + done, chunk, &actual) != NO_ERROR || actual == 0) return false;
        done += actual;
    }
    return true;
}

StatsReadOutcome readOpened(HFILE handle, StatsFile& file, std::string& error) {
    ULONG end = 0;
    if (DosSetFilePtr(handle, 0, FILE_END, &end) != NO_ERROR ||
        DosSetFilePtr(handle, 0, FILE_BEGIN, nullptr) != NO_ERROR) {
        error = "cannot find the size of " + file.name;
        return StatsReadOutcome::Failed;
    }
    file.size = end;
    // The head, and the rest of the file when the head alone cannot tell.
    std::vector<unsigned char> bytes(std::min<std::uint64_t>(file.size, kStatsHeadSize));
    bool read = readFully(handle, bytes.data(), bytes.size());
    if (read && statsVerdictNeedsWholeFile(bytes.data(), bytes.size(), file.size)) {
        bytes.resize(file.size);
        read = readFully(handle, bytes.data() + kStatsHeadSize, bytes.size() - kStatsHeadSize);
    }
    if (!read) {
        error = "cannot read " + file.name;
        return StatsReadOutcome::Failed;
    }
    file.verdict = checkStatsFile(bytes.data(), bytes.size(), file.size);
    if (file.verdict.state != StatsState::Sound) return StatsReadOutcome::Read;
    file.head = decodeStatsHead(bytes.data());
    // The ring the header names, read on from the head; bytes past it are not read.
    std::size_t ringBytes = expectedStatsFileSize(file.head.header.lastSlot) - kStatsHeadSize;
    std::vector<unsigned char> ring(ringBytes);
    if (bytes.size() >= kStatsHeadSize + ringBytes) {
        std::copy_n(bytes.begin() + kStatsHeadSize, ringBytes, ring.begin());
    } else if (!readFully(handle, ring.data(), ring.size())) {
        error = "cannot read " + file.name;
        return StatsReadOutcome::Failed;
    }
    file.calls = storedCalls(file.head.header, ring.data());
    return StatsReadOutcome::Read;
}

}  // namespace

StatsReadOutcome readStatsFile(const std::string& name, const StatsWait& wait, StatsFile& file,
                               std::string& error) {
    file = StatsFile{};
    file.name = name;
    HFILE handle = 0;
    APIRET rc = NO_ERROR;
    for (int attempt = 1; attempt <= wait.attempts; ++attempt) {
        if (attempt > 1 || wait.pauseFirst) DosWaitUntilFree(name.c_str(), kStatsOpenPauseMs);
        ULONG action = 0;
        rc = DosOpen(name.c_str(), &handle, &action, 0, FILE_NORMAL,
                     OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                     OPEN_ACCESS_READONLY | OPEN_SHARE_DENYWRITE, nullptr);
        if (!heldByOther(rc)) break;
    }
    if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND) {
        error = "no statistics file " + name;
        return StatsReadOutcome::Missing;
    }
    if (heldByOther(rc)) {
        error = name + " is still held by a node's update";
        return StatsReadOutcome::Busy;
    }
    if (rc != NO_ERROR) {
        error = "cannot open " + name + ": " + returnCodeWords(rc);
        return StatsReadOutcome::Failed;
    }
    StatsReadOutcome outcome = readOpened(handle, file, error);
    DosClose(handle);
    return outcome;
}

std::vector<StoredCall> storedCalls(const StatsHeader& header, const unsigned char* ring) {
    std::vector<StoredCall> calls;
    std::int64_t slots = static_cast<std::int64_t>(header.lastSlot) + 1;
    std::int64_t span = (header.current - header.oldest + slots) % slots + 1;
    static const unsigned char blank[kCallRecordSize] = {};
    for (std::int64_t i = 0; i < span; ++i) {
        std::int64_t slot = (header.oldest + i) % slots;
        const unsigned char* bytes = ring + kCallRecordSize * static_cast<std::size_t>(slot);
        if (std::memcmp(bytes, blank, kCallRecordSize) == 0) continue;
        calls.push_back({static_cast<std::int32_t>(slot), decodeCallRecord(bytes)});
    }
    return calls;
}
