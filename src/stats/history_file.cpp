#include "stats/history_file.h"

#include <algorithm>

namespace {

constexpr std::uint64_t kLargestPosition = 0x7FFFFFFF;  // DosSetFilePtr takes a LONG

APIRET seekTo(HFILE file, std::uint64_t offset) {
    if (offset > kLargestPosition) return ERROR_NEGATIVE_SEEK;
    ULONG position = 0;
    APIRET rc = DosSetFilePtr(file, static_cast<LONG>(offset), FILE_BEGIN, &position);
    if (rc != NO_ERROR) return rc;
    return position == offset ? NO_ERROR : ERROR_NEGATIVE_SEEK;
}

}  // namespace

APIRET historyReadAt(HFILE file, std::uint64_t offset, unsigned char* bytes, std::size_t count) {
    APIRET rc = seekTo(file, offset);
    for (std::size_t done = 0; rc == NO_ERROR && done < count;) {
        ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(count - done, 1u << 20));
        ULONG actual = 0;
        rc = DosRead(file, bytes + done, chunk, &actual);
        if (rc == NO_ERROR && actual == 0) return ERROR_READ_FAULT;
        done += actual;
    }
    return rc;
}

APIRET historyWriteAt(HFILE file, std::uint64_t offset, const unsigned char* bytes,
                      std::size_t count) {
    if (offset + count > kLargestPosition) return ERROR_HANDLE_DISK_FULL;
    APIRET rc = seekTo(file, offset);
    if (rc != NO_ERROR) return rc;
    ULONG written = 0;
    rc = DosWrite(file, bytes, static_cast<ULONG>(count), &written);
    if (rc == NO_ERROR && written != count) rc = ERROR_DISK_FULL;
    return rc;
}

APIRET historyFileSize(HFILE file, std::uint64_t* size) {
    ULONG end = 0;
    APIRET rc = DosSetFilePtr(file, 0, FILE_END, &end);
    *size = end;
    return rc;
}

std::vector<unsigned char> encodeHistoryCalls(const std::vector<HistoryCall>& calls) {
    std::vector<unsigned char> bytes(calls.size() * kHistoryRecordSize);
    for (std::size_t i = 0; i < calls.size(); ++i)
        encodeHistoryRecord(calls[i], bytes.data() + i * kHistoryRecordSize);
    return bytes;
}

APIRET writeNewFile(const std::string& name, const std::vector<unsigned char>& bytes) {
    HFILE file = 0;
    ULONG action = 0;
    APIRET rc = DosOpen(name.c_str(), &file, &action, 0, FILE_NORMAL,
                        OPEN_ACTION_FAIL_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                        OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE, nullptr);
    if (rc == ERROR_OPEN_FAILED) return ERROR_FILE_EXISTS;  // how DosOpen refuses a taken name
    if (rc != NO_ERROR) return rc;
    rc = historyWriteAt(file, 0, bytes.data(), bytes.size());
    if (rc == NO_ERROR) rc = DosResetBuffer(file);
    if (rc == NO_ERROR) rc = DosPutInPlace(file);
    APIRET closed = DosClose(file);  // a file not put in place goes with its handle
    return rc != NO_ERROR ? rc : closed;
}

namespace {

// Opens name read-only, denying writers while it reads.
APIRET openForReading(const std::string& name, HFILE* file, std::uint64_t* size) {
    ULONG action = 0;
    APIRET rc = DosOpen(name.c_str(), file, &action, 0, FILE_NORMAL,
                        OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                        OPEN_ACCESS_READONLY | OPEN_SHARE_DENYWRITE, nullptr);
    if (rc != NO_ERROR) return rc;
    rc = historyFileSize(*file, size);
    if (rc != NO_ERROR) DosClose(*file);
    return rc;
}

// Reads the records in pieces into one reused buffer, checks each piece's
// records three at a time, and hands the sound ones to take a piece at a
// time, in order, up to the torn tail: a history of a million calls is never
// held whole in memory.  Then, the file still held, done(file) reads what it
// needs again (the records before the torn tail).
template <typename Expect, typename Take, typename Done>
APIRET readRecords(const std::string& name, HistoryVerdict& verdict, Expect expect, Take take,
                   Done done) {
    HFILE file = 0;
    std::uint64_t size = 0;
    APIRET rc = openForReading(name, &file, &size);
    if (rc != NO_ERROR) return rc;
    unsigned char header[kHistoryHeaderSize] = {};
    const std::size_t headerBytes =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, kHistoryHeaderSize));
    rc = historyReadAt(file, 0, header, headerBytes);
    verdict = checkHistory(header, headerBytes);
    if (rc != NO_ERROR || verdict.state != HistoryState::Sound) {
        DosClose(file);
        return rc;
    }
    expect(static_cast<std::size_t>((size - kHistoryHeaderSize) / kHistoryRecordSize));
    // 143 KB, as cat reads: the piece stays in the processor's cache while it
    // is checked and counted, and leaves room there for the counts.
    constexpr std::size_t kPiece = kHistoryRecordSize * 1024;
    std::vector<unsigned char> piece(kPiece);
    std::uint64_t at = kHistoryHeaderSize;
    bool torn = false;
    while (rc == NO_ERROR && !torn && at + kHistoryRecordSize <= size) {
        std::size_t count = static_cast<std::size_t>(
            std::min<std::uint64_t>(kPiece, (size - at) / kHistoryRecordSize * kHistoryRecordSize));
        rc = historyReadAt(file, at, piece.data(), count);
        if (rc != NO_ERROR) break;
        std::size_t sound = static_cast<std::size_t>(soundRecordsIn(piece.data(), count));
        torn = sound * kHistoryRecordSize != count;
        if (sound > 0) take(piece.data(), sound);
        verdict.soundRecords += sound;
        at += count;
    }
    if (rc == NO_ERROR) rc = done(file);
    DosClose(file);
    verdict.tornTail = historyRecordOffset(verdict.soundRecords) != size;
    return rc;
}

APIRET doneReading(HFILE) { return NO_ERROR; }

// Hands every record of a piece to take, decoded.
template <typename Take>
auto eachRecord(Take take) {
    return [take](const unsigned char* records, std::size_t count) {
        HistoryCall call;
        for (std::size_t i = 0; i < count; ++i)
            if (decodeHistoryRecord(records + i * kHistoryRecordSize, &call)) take(call);
    };
}

// The newest count of the first soundRecords records that are not kept out
// of the ring, oldest first, read back from the end in pieces.
APIRET readTailCalls(HFILE file, std::uint64_t soundRecords, std::size_t count,
                     std::vector<StoredCall>& tail) {
    std::vector<StoredCall> newestFirst;
    std::vector<unsigned char> piece;
    std::uint64_t end = soundRecords;
    while (newestFirst.size() < count && end > 0) {
        std::uint64_t from = end - std::min<std::uint64_t>(end, count);
        piece.resize(static_cast<std::size_t>(end - from) * kHistoryRecordSize);
        APIRET rc = historyReadAt(file, historyRecordOffset(from), piece.data(), piece.size());
        if (rc != NO_ERROR) return rc;
        HistoryCall call;
        for (std::uint64_t i = end; i > from && newestFirst.size() < count; --i) {
            // Checked as they were the first time; a change since is a fault.
            if (!decodeHistoryRecord(piece.data() + (i - 1 - from) * kHistoryRecordSize, &call))
                return ERROR_READ_FAULT;
            if (!(call.flags & HistoryKeptOut)) newestFirst.push_back(StoredCall{-1, call.record});
        }
        end = from;
    }
    tail.assign(newestFirst.rbegin(), newestFirst.rend());
    return NO_ERROR;
}

}  // namespace

APIRET readHistoryFile(const std::string& name, HistoryRead& history) {
    history = HistoryRead{};
    return readRecords(
        name, history.verdict, [&](std::size_t count) { history.calls.reserve(count); },
        eachRecord([&](const HistoryCall& call) { history.calls.push_back(call); }), doneReading);
}

APIRET readHistoryCalls(const std::string& name, HistoryVerdict& verdict,
                        std::vector<StoredCall>& calls) {
    verdict = HistoryVerdict{};
    return readRecords(
        name, verdict, [&](std::size_t count) { calls.reserve(count + kNewLastSlot + 1); },
        eachRecord([&](const HistoryCall& call) {
            if (call.flags & HistoryKeptOut) return;
            calls.push_back(StoredCall{-1, call.record});
        }),
        doneReading);
}

APIRET scanHistoryFile(const std::string& name, std::size_t tailCalls, HistoryVerdict& verdict,
                       const std::function<void(const unsigned char*, std::size_t)>& take,
                       std::vector<StoredCall>& tail) {
    verdict = HistoryVerdict{};
    tail.clear();
    return readRecords(
        name, verdict, [](std::size_t) {}, take,
        [&](HFILE file) { return readTailCalls(file, verdict.soundRecords, tailCalls, tail); });
}
