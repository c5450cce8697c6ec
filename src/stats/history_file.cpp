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

APIRET readHistoryFile(const std::string& name, HistoryRead& history) {
    history = HistoryRead{};
    HFILE file = 0;
    ULONG action = 0;
    APIRET rc = DosOpen(name.c_str(), &file, &action, 0, FILE_NORMAL,
                        OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                        OPEN_ACCESS_READONLY | OPEN_SHARE_DENYWRITE, nullptr);
    if (rc != NO_ERROR) return rc;
    std::uint64_t size = 0;
    std::vector<unsigned char> bytes;
    rc = historyFileSize(file, &size);
    if (rc == NO_ERROR) {
        bytes.resize(static_cast<std::size_t>(size));
        rc = historyReadAt(file, 0, bytes.data(), bytes.size());
    }
    DosClose(file);
    if (rc != NO_ERROR) return rc;
    history.verdict = checkHistory(bytes.data(), size);
    if (history.verdict.state != HistoryState::Sound) return NO_ERROR;
    history.calls.resize(static_cast<std::size_t>(history.verdict.soundRecords));
    for (std::size_t i = 0; i < history.calls.size(); ++i)
        decodeHistoryRecord(bytes.data() + historyRecordOffset(i), &history.calls[i]);
    return NO_ERROR;
}
