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

// Reads the records in pieces, judging each as it comes, and hands every
// sound one to take, in order, up to the torn tail: a history of a million
// calls is never held twice in memory.
template <typename Expect, typename Take>
APIRET readRecords(const std::string& name, HistoryVerdict& verdict, Expect expect, Take take) {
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
    constexpr std::size_t kPiece = kHistoryRecordSize * 4096;
    std::vector<unsigned char> piece(kPiece);
    std::uint64_t at = kHistoryHeaderSize;
    bool torn = false;
    while (rc == NO_ERROR && !torn && at + kHistoryRecordSize <= size) {
        std::size_t count = static_cast<std::size_t>(
            std::min<std::uint64_t>(kPiece, (size - at) / kHistoryRecordSize * kHistoryRecordSize));
        rc = historyReadAt(file, at, piece.data(), count);
        HistoryCall call;
        for (std::size_t i = 0; rc == NO_ERROR && i < count; i += kHistoryRecordSize) {
            if (!decodeHistoryRecord(piece.data() + i, &call)) {
                torn = true;
                break;
            }
            take(call);
            ++verdict.soundRecords;
        }
        at += count;
    }
    DosClose(file);
    verdict.tornTail = historyRecordOffset(verdict.soundRecords) != size;
    return rc;
}

}  // namespace

APIRET readHistoryFile(const std::string& name, HistoryRead& history) {
    history = HistoryRead{};
    return readRecords(
        name, history.verdict, [&](std::size_t count) { history.calls.reserve(count); },
        [&](const HistoryCall& call) { history.calls.push_back(call); });
}

APIRET readHistoryCalls(const std::string& name, HistoryVerdict& verdict,
                        std::vector<StoredCall>& calls) {
    verdict = HistoryVerdict{};
    return readRecords(
        name, verdict, [&](std::size_t count) { calls.reserve(count + kNewLastSlot + 1); },
        [&](const HistoryCall& call) {
            if (call.flags & HistoryKeptOut) return;
            calls.push_back(StoredCall{-1, call.record});
        });
}
