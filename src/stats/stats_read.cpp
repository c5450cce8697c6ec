/*
 * Opens the shared statistics file for reading, judges whether it is sound, and only then decodes
 * its head and the calls in its ring. readStatsFile retries while another process holds the file,
 * then hands the open handle to readOpened, which has readAndJudgeStatsFile read and judge the
 * first bytes. All of them share the handle's file position, so the ring is read on from where the
 * judging stopped. An outcome of Read says only that the bytes were read: the caller must look at
 * the verdict before using head, ring or calls.
 */
#include "stats/stats_read.h"

#include <algorithm>

#include "platform/dos.h"
#include "platform/return_text.h"
#include "stats/stats_ring.h"

namespace {

// Both codes mean that another process is in the way for now, the only case in which trying again
// can help.
bool heldByOther(APIRET rc) { return rc == ERROR_SHARING_VIOLATION || rc == ERROR_LOCK_VIOLATION; }

// Reads count bytes from the file position; false on a read failure or when
// the file ends first.
bool readFully(HFILE handle, unsigned char* buffer, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        // DosRead may give fewer bytes than asked, so the loop goes on from what arrived. A read
        // of 0 bytes is the end of the file and must stop it, or it would never finish.
        ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(count - done, 1u << 20));
        ULONG actual = 0;
        if (DosRead(handle, buffer + done, chunk, &actual) != NO_ERROR || actual == 0) return false;
        done += actual;
    }
    return true;
}

StatsReadOutcome readOpened(HFILE handle, StatsFile& file, std::string& error) {
    JudgedStatsFile judged;
    StatsJudging judging = readAndJudgeStatsFile(handle, judged);
    file.size = judged.size;
    switch (judging) {
    case StatsJudging::NoSize:
        error = "cannot find the size of " + file.name;
        return StatsReadOutcome::Failed;
    case StatsJudging::Unreadable:
        error = "cannot read " + file.name;
        return StatsReadOutcome::Failed;
    case StatsJudging::Judged: break;
    }
    const std::vector<unsigned char>& bytes = judged.bytes;
    file.verdict = std::move(judged.verdict);
    // An empty or damaged file leaves here with its verdict and size, while head, ring and calls
    // stay as readStatsFile reset them.
    if (file.verdict.state != StatsState::Sound) return StatsReadOutcome::Read;
    // A sound verdict means a ring of at least one slot inside the file, so the 364 bytes of the
    // head are there and the subtraction below cannot wrap. With lastSlot 1000 it gives 132496 -
    // 364 = 132132 bytes.
    file.head = decodeStatsHead(bytes.data());
    // The ring the header names, read on from the head; bytes past it are not read.
    std::size_t ringBytes = expectedStatsFileSize(file.head.header.lastSlot) - kStatsHeadSize;
    std::vector<unsigned char> ring(ringBytes);
    // When the judging had to read the whole file, the position is already past the ring, so the
    // ring is copied from memory. Otherwise just the head was read and the handle stands at 364,
    // the start of slot 0.
    if (bytes.size() >= kStatsHeadSize + ringBytes) {
        std::copy_n(bytes.begin() + kStatsHeadSize, ringBytes, ring.begin());
    } else if (!readFully(handle, ring.data(), ring.size())) {
        error = "cannot read " + file.name;
        return StatsReadOutcome::Failed;
    }
    // Decoded before the move below, which leaves the local ring empty.
    file.calls = storedCalls(file.head.header, ring.data());
    file.ring = std::move(ring);
    return StatsReadOutcome::Read;
}

}  // namespace

StatsJudging readAndJudgeStatsFile(HFILE handle, JudgedStatsFile& judged) {
    ULONG end = 0;
    // Finding the size moves the position to the end, so it is set back to 0 before anything is
    // read.
    if (seekToOpenedEnd(handle, &end) != NO_ERROR ||
        DosSetFilePtr(handle, 0, FILE_BEGIN, nullptr) != NO_ERROR)
        return StatsJudging::NoSize;
    judged.size = end;
    // The head, and the rest of the file when the head alone cannot tell.
    judged.bytes.resize(std::min<std::uint64_t>(judged.size, kStatsHeadSize));
    // For an empty file this asks for 0 bytes and succeeds at once, so the file is judged rather
    // than reported as unreadable.
    bool read = readFully(handle, judged.bytes.data(), judged.bytes.size());
    if (read && statsVerdictNeedsWholeFile(judged.bytes.data(), judged.bytes.size(), judged.size)) {
        // Growing the vector keeps the head already read, and the second read continues behind it
        // from the current position.
        judged.bytes.resize(judged.size);
        read = readFully(handle, judged.bytes.data() + kStatsHeadSize,
                         judged.bytes.size() - kStatsHeadSize);
    }
    if (!read) return StatsJudging::Unreadable;
    judged.verdict = checkStatsFile(judged.bytes.data(), judged.bytes.size(), judged.size);
    return StatsJudging::Judged;
}

StatsReadOutcome readStatsFile(const std::string& name, const StatsWait& wait, StatsFile& file,
                               std::string& error) {
    file = StatsFile{};
    file.name = name;
    HFILE handle = 0;
    APIRET rc = NO_ERROR;
    for (int attempt = 1; attempt <= wait.attempts; ++attempt) {
        // The first try goes at once unless pauseFirst is set: 3 attempts then mean three opens
        // with two pauses between them.
        if (attempt > 1 || wait.pauseFirst) DosWaitUntilFree(name.c_str(), kStatsOpenPauseMs);
        ULONG action = 0;
        // Opening never creates a missing file, and denying writers keeps the head and the ring
        // from changing between the separate reads.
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
    // Every way out of readOpened comes back here, so the handle is closed, and the writers let in
    // again, after a failure too.
    DosClose(handle);
    return outcome;
}

// ring must point at slot 0, not at the head, and hold all lastSlot + 1 slots. Each call keeps its
// slot number, since its place in the result, oldest first, is not its place in the file.
std::vector<StoredCall> storedCalls(const StatsHeader& header, const unsigned char* ring) {
    std::vector<StoredCall> calls;
    walkRingBytes(header, RingOrder::OldestFirst, ring,
                  [&calls](std::int32_t slot, const unsigned char* bytes) {
                      calls.push_back({slot, decodeCallRecord(bytes)});
                      return true;
                  });
    return calls;
}
