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
// A record whose checksum fails is one of two things.  With nothing sound
// after it, it is a torn tail, left by a write that a power cut or a kill
// cut short, and the next writer cuts it off.  With sound records after it,
// it is damage: readers skip it, count the rest and say where it lies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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
// records, sound ones and damaged ones, up to the torn tail.
enum class HistoryState {
    Sound,  // soundRecords records, perhaps damaged ones among them, then perhaps a torn tail
    // No record yet: a sysop's empty file, or one whose header a kill cut
    // short; the first writer writes the header.
    Empty,
    Damaged,  // not a history this system wrote: nothing is read or written
};

// Records first to first + count - 1 that fail their check, with a sound
// record after them.
struct HistoryDamage {
    std::uint64_t first = 0;
    std::uint64_t count = 0;
};

// How many runs of damaged records a verdict lists; the rest are counted.
constexpr std::size_t kDamageListed = 4;

struct HistoryVerdict {
    HistoryState state = HistoryState::Damaged;
    std::uint64_t soundRecords = 0;  // the records that pass their check
    // One past the last sound record: where the next record goes.  The
    // records from here to the end of the file are the torn tail.
    std::uint64_t soundEnd = 0;
    std::uint64_t damagedRecords = 0;   // records before soundEnd that fail their check
    std::uint64_t damageRuns = 0;       // runs of them, one after the other
    std::vector<HistoryDamage> damage;  // the first kDamageListed runs, in order
    bool tornTail = false;              // bytes after soundEnd
    std::uint64_t tornBytes = 0;        // how many
};

// Judges a whole history: bytes holds its fileSize bytes.
HistoryVerdict checkHistory(const unsigned char* bytes, std::uint64_t fileSize);
// How many whole records, from the first of count bytes that begin at a
// record boundary, pass their check before the first that does not.
std::uint64_t soundRecordsIn(const unsigned char* bytes, std::size_t count);

// What the check found in a stretch of records read in order, to be joined
// with the stretch after it (a history read in parts, or in pieces).
struct RecordTally {
    std::uint64_t first = 0;            // the stretch's first record
    std::uint64_t end = 0;              // one past its last
    std::uint64_t sound = 0;            // records that pass their check
    std::uint64_t soundEnd = 0;         // one past the last of them; first when there is none
    std::uint64_t failed = 0;           // records that fail it
    std::uint64_t runs = 0;             // runs of those
    std::vector<HistoryDamage> listed;  // the first kDamageListed runs
};

// A tally of no records yet, beginning at record first.
RecordTally startTally(std::uint64_t first);
// Checks count whole records, the next after tally's, adds them to it, and
// hands take(index, count) each stretch of sound ones among them, in order:
// index counts records from the first of bytes.
void tallyRecords(RecordTally& tally, const unsigned char* bytes, std::size_t count,
                  const std::function<void(std::size_t index, std::size_t count)>& take);
// Adds next, the stretch that follows tally's, to tally.
void joinTally(RecordTally& tally, const RecordTally& next);
// The verdict on a history of fileSize bytes with a sound header whose
// records up to the last whole one tally holds.
HistoryVerdict verdictOf(const RecordTally& tally, std::uint64_t fileSize);

// Where the damage of a sound verdict lies, in words: "record 100 (bytes
// 14016 to 14155)", "records 7 to 9 (bytes 996 to 1415), record 20 (...)
// and 3 more runs".  "" when there is none.
std::string damageText(const HistoryVerdict& verdict);
