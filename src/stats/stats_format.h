// The statistics file that all nodes share: its blocks, their offsets, and
// their encoding (doc/statistics-file.md).
//
//   offset  bytes  block
//        0     12  StatsHeader
//       12     40  prevCallerTotals   (DayTotals)
//       52     40  prevMailTotals
//       92     40  callerTotals
//      132     40  mailTotals
//      172     96  callerHolders      (RecordHolders)
//      268     96  mailHolders
//      364    132  ring slot i at 364 + 132 * i, lastSlot + 1 slots
//
// All integers are signed 32-bit little-endian but the day blocks' stamps,
// which are unsigned; texts are 12-byte fields ended by a zero byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

constexpr std::size_t kStatsHeaderSize = 12;
constexpr std::size_t kDayTotalsSize = 40;
constexpr std::size_t kBestDaySize = 16;
constexpr std::size_t kRecordHoldersSize = 96;
constexpr std::size_t kStatsDateSize = 12;
constexpr std::size_t kStatsHeadSize = 364;  // header and the six blocks
constexpr std::size_t kRingOffset = 364;
constexpr std::int32_t kNewLastSlot = 1000;
constexpr std::size_t kNewStatsFileSize = 132496;  // head + 1001 slots of 132 bytes

namespace StatsOffset {
constexpr std::size_t header = 0;
constexpr std::size_t prevCallerTotals = 12;
constexpr std::size_t prevMailTotals = 52;
constexpr std::size_t callerTotals = 92;
constexpr std::size_t mailTotals = 132;
constexpr std::size_t callerHolders = 172;
constexpr std::size_t mailHolders = 268;
}  // namespace StatsOffset

struct StatsHeader {
    std::int32_t current = 0;   // slot of the newest stored record
    std::int32_t oldest = 0;    // slot of the oldest stored record
    std::int32_t lastSlot = 0;  // index of the last slot: the ring has lastSlot + 1
};

struct DayTotals {
    // Seconds since 1970 UTC of the last change; 0: never set.  Unsigned, so
    // that it runs to 2106: every stamp written before 2038 reads the same.
    std::uint32_t stamp = 0;
    char date[kStatsDateSize] = {};  // local date of stamp, "%02d-%02d-%02d"
    std::int32_t downloads = 0;
    std::int32_t downloadBytes = 0;
    std::int32_t uploads = 0;
    std::int32_t uploadBytes = 0;
    std::int32_t messages = 0;
    std::int32_t calls = 0;
};

struct BestDay {
    std::int32_t value = 0;
    char date[kStatsDateSize] = {};
};

// Stored in this order; calls comes first here.
struct RecordHolders {
    BestDay calls;
    BestDay downloads;
    BestDay downloadBytes;
    BestDay uploads;
    BestDay uploadBytes;
    BestDay messages;
};

// The head of the file: everything before the ring.
struct StatsHead {
    StatsHeader header;
    DayTotals prevCallerTotals;
    DayTotals prevMailTotals;
    DayTotals callerTotals;
    DayTotals mailTotals;
    RecordHolders callerHolders;
    RecordHolders mailHolders;
};

void encodeStatsHeader(const StatsHeader& header, unsigned char out[kStatsHeaderSize]);
StatsHeader decodeStatsHeader(const unsigned char in[kStatsHeaderSize]);
void encodeDayTotals(const DayTotals& totals, unsigned char out[kDayTotalsSize]);
DayTotals decodeDayTotals(const unsigned char in[kDayTotalsSize]);
void encodeBestDay(const BestDay& best, unsigned char out[kBestDaySize]);
BestDay decodeBestDay(const unsigned char in[kBestDaySize]);
void encodeRecordHolders(const RecordHolders& holders, unsigned char out[kRecordHoldersSize]);
RecordHolders decodeRecordHolders(const unsigned char in[kRecordHoldersSize]);
void encodeStatsHead(const StatsHead& head, unsigned char out[kStatsHeadSize]);
StatsHead decodeStatsHead(const unsigned char in[kStatsHeadSize]);

// The date text of a local calendar date: day, month, year - 1900, each
// "%02d", so 1 January 2000 gives "01-01-100".  out is a 12-byte field; the
// bytes after the zero byte are left as they were.  A date whose text would
// not fit the field with its zero byte (with a day and month from the calendar:
// a year after 101899 or before -8099) gives the empty text.
void formatStatsDate(const std::tm& localDate, char out[kStatsDateSize]);

// The text of a stored 12-byte date field up to its zero byte.  Decoding keeps
// all 12 bytes as stored (the bytes after the zero byte are written back
// unchanged); a damaged field without a zero byte gives its 12 bytes.
std::string statsDateText(const char date[kStatsDateSize]);

// Offset of ring slot i.
constexpr std::size_t ringSlotOffset(std::int32_t slot) {
    return kRingOffset + 132u * static_cast<std::size_t>(slot);
}
