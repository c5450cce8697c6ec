// The history file: every call the board stored, for as long as it runs
// (doc/history-file.md).  One module says what a sound history is, for the
// run that appends to it and the viewer that reads, rebuilds and imports.
//
//   offset  bytes  block
//        0     16  HistoryHeader: signature "TBCALLS" 0x1A, version 1,
//                  record size 140
//       16    140  record i at 16 + 140 * i, in the order they were stored:
//                    0  132  the call record, as a ring slot holds it
//                  132    1  flags: HistoryKeptOut, HistoryImported
//                  133    3  zero
//                  136    4  CRC-32C of bytes 0 to 135
//
// A record whose checksum fails ends the history: it and everything after it
// is a torn tail, left by a write that a power cut or a kill cut short, and
// the next writer cuts it off.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "record/call_record.h"

// The file's name, in the board's working directory beside the statistics
// file; 8.3 on every file system.
constexpr const char* kHistoryFileName = "callhist.dat";

constexpr std::size_t kHistoryHeaderSize = 16;
constexpr std::size_t kHistoryRecordSize = 140;
constexpr std::uint32_t kHistoryVersion = 1;

namespace HistoryOffset {
constexpr std::size_t signature = 0;
constexpr std::size_t version = 8;
constexpr std::size_t recordSize = 12;
constexpr std::size_t record = 0;
constexpr std::size_t flags = 132;
constexpr std::size_t checksum = 136;
}  // namespace HistoryOffset

// Flags of a record.
constexpr std::uint8_t HistoryKeptOut = 0x01;   // counted, kept out of the ring (no-show list 1)
constexpr std::uint8_t HistoryImported = 0x02;  // read from an old caller log, not stored by a run

struct HistoryCall {
    CallRecord record;
    std::uint8_t flags = 0;
};

// The 16 bytes of a new history.
void encodeHistoryHeader(unsigned char out[kHistoryHeaderSize]);
// True when the header is one this system writes.
bool isHistoryHeader(const unsigned char in[kHistoryHeaderSize]);

void encodeHistoryRecord(const HistoryCall& call, unsigned char out[kHistoryRecordSize]);
// The same from a call record's stored bytes (a ring slot's), as they stand.
void encodeHistoryRecordFrom(const unsigned char record[kCallRecordSize], std::uint8_t flags,
                             unsigned char out[kHistoryRecordSize]);
// False when the checksum does not hold (a torn or lost write).
bool decodeHistoryRecord(const unsigned char in[kHistoryRecordSize], HistoryCall* call);

// CRC-32C (Castagnoli, as iSCSI and leveldb use it) of count bytes.
std::uint32_t historyChecksum(const unsigned char* bytes, std::size_t count);

// Offset of record i.
constexpr std::uint64_t historyRecordOffset(std::uint64_t index) {
    return kHistoryHeaderSize + kHistoryRecordSize * index;
}

// One session, wherever it was read: the same node, kind, start, end and
// place in its caller log.  Counts may differ between two reads of one
// session (a mail session's bytes come from files that may since be gone).
bool sameSession(const CallRecord& a, const CallRecord& b);
// The same rule on two records' stored bytes (a ring slot, or the first 132
// bytes of a history record): bytes 0-3 and 88-111.
bool sameStoredSession(const unsigned char a[kCallRecordSize],
                       const unsigned char b[kCallRecordSize]);

// What a history holds, judged from its bytes: a sound header and then the
// records up to the first that fails its check.
enum class HistoryState {
    Sound,  // soundRecords records, then perhaps a torn tail
    // No record yet: a sysop's empty file, or one whose header a kill cut
    // short; the first writer writes the header.
    Empty,
    Damaged,  // not a history this system wrote: nothing is read or written
};

struct HistoryVerdict {
    HistoryState state = HistoryState::Damaged;
    std::uint64_t soundRecords = 0;  // the records before the torn tail
    bool tornTail = false;           // bytes after them
};

// Judges a whole history: bytes holds its fileSize bytes.
HistoryVerdict checkHistory(const unsigned char* bytes, std::uint64_t fileSize);
// How many whole records, from the first of count bytes that begin at a
// record boundary, pass their check before the first that does not.
std::uint64_t soundRecordsIn(const unsigned char* bytes, std::size_t count);
