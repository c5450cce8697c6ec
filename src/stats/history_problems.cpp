/*
 * Finds words for why the file at a history's name cannot be used. After a failed open the answer
 * comes from the kind of thing standing there; after a successful one, from the version in a
 * header read afresh. An empty string or a 0 means nothing to explain and passes up to the caller
 * as such.
 */
#include "stats/history_problems.h"

#include <cstring>

#include "platform/file_identity.h"
#include "stats/history_format.h"
#include "util/coding.h"

std::string historyKindText(const char* name) {
    FileIdentity identity;
    if (queryFileIdentity(name, &identity) != NO_ERROR) return "";
    switch (identity.kind) {
    case FileKind::missing:
    case FileKind::regular: return "";
    case FileKind::directory: return "a directory";
    case FileKind::pipe: return "a FIFO";
    case FileKind::characterDevice:
    case FileKind::blockDevice: return "a device";
    case FileKind::socket: return "a socket";
    case FileKind::other: break;
    }
    // Reached through FileKind::other, and by a value the switch does not list.
    return "not a regular file";
}

std::uint32_t newerHistoryVersion(const unsigned char* header, std::size_t count) {
    if (count < kHistoryHeaderSize) return 0;
    unsigned char ours[kHistoryHeaderSize];
    encodeHistoryHeader(ours);
    // The version sits at offset 8, so just the eight signature bytes are compared; the record
    // size is not looked at.
    if (std::memcmp(header, ours, HistoryOffset::version) != 0) return 0;
    const std::uint32_t version = decodeFixed32(header + HistoryOffset::version);
    return version > kHistoryVersion ? version : 0;
}

std::string newerHistoryText(std::uint32_t version) {
    return "a history of version " + std::to_string(version) + ", newer than the version " +
           std::to_string(kHistoryVersion) + " this program reads and writes";
}

std::string unusableHistoryText(const std::string& name, APIRET rc) {
    if (rc != NO_ERROR) {
        const std::string kind = historyKindText(name.c_str());
        return kind.empty() ? "" : name + " is " + kind + ", not a history file";
    }
    // The header read again, for its version alone: nothing else waits on it.
    HFILE file = 0;
    ULONG action = 0;
    // A missing file fails here instead of being created, and other processes may keep it open for
    // writing.
    if (DosOpen(name.c_str(), &file, &action, 0, FILE_NORMAL,
                OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, nullptr) != NO_ERROR)
        return "";
    unsigned char header[kHistoryHeaderSize] = {};
    ULONG actual = 0;
    APIRET read = DosRead(file, header, sizeof header, &actual);
    DosClose(file);
    // A short read still succeeds: a 10-byte file gives actual 10, under the 16 needed, and so 0.
    const std::uint32_t newer = read == NO_ERROR ? newerHistoryVersion(header, actual) : 0;
    return newer == 0 ? "" : name + " is " + newerHistoryText(newer);
}

bool isHistoryFull(APIRET rc) { return rc == ERROR_HANDLE_DISK_FULL; }
