/*
 * Translates the part of the statistics file before the ring between its stored bytes and the
 * structs, and makes and reads its date texts. The functions nest: the head's pair calls those for
 * the header, day totals and record holders, and the holders' pair calls the one for a best day.
 * Each block function counts offsets from the start of its own block, and only the head's pair
 * adds the block's place in the file. An encoder and its decoder must therefore change together,
 * or files already written would be read wrongly.
 */
#include "stats/stats_format.h"

#include <cstdio>
#include <cstring>

#include "util/coding.h"

namespace {

// Offsets inside a DayTotals block.
namespace DayOffset {
// The date's 12 bytes run from 4 to 15, and the last number, calls, ends at byte 40, which is
// kDayTotalsSize. In the file the block's own offset is added: the messages of callerTotals lie at
// 92 + 32 = 124.
constexpr std::size_t stamp = 0;
constexpr std::size_t date = 4;
constexpr std::size_t downloads = 16;
constexpr std::size_t downloadBytes = 20;
constexpr std::size_t uploads = 24;
constexpr std::size_t uploadBytes = 28;
constexpr std::size_t messages = 32;
constexpr std::size_t calls = 36;
}  // namespace DayOffset

// Offsets inside a BestDay entry.
namespace BestOffset {
// A 4-byte value and the 12-byte date fill kBestDaySize exactly, so entries can follow one another
// without padding.
constexpr std::size_t value = 0;
constexpr std::size_t date = 4;
}  // namespace BestOffset

}  // namespace

void encodeStatsHeader(const StatsHeader& header, unsigned char out[kStatsHeaderSize]) {
    encodeSigned32(out + 0, header.current);
    encodeSigned32(out + 4, header.oldest);
    encodeSigned32(out + 8, header.lastSlot);
}

StatsHeader decodeStatsHeader(const unsigned char in[kStatsHeaderSize]) {
    StatsHeader header;
    header.current = decodeSigned32(in + 0);
    header.oldest = decodeSigned32(in + 4);
    header.lastSlot = decodeSigned32(in + 8);
    return header;
}

void encodeDayTotals(const DayTotals& totals, unsigned char out[kDayTotalsSize]) {
    namespace O = DayOffset;
    // The stamp alone goes through the unsigned coding: 2147483648, the first second past the
    // signed range, must not come back negative.
    encodeFixed32(out + O::stamp, totals.stamp);
    encodeText(out + O::date, totals.date, kStatsDateSize);
    encodeSigned32(out + O::downloads, totals.downloads);
    encodeSigned32(out + O::downloadBytes, totals.downloadBytes);
    encodeSigned32(out + O::uploads, totals.uploads);
    encodeSigned32(out + O::uploadBytes, totals.uploadBytes);
    encodeSigned32(out + O::messages, totals.messages);
    encodeSigned32(out + O::calls, totals.calls);
}

DayTotals decodeDayTotals(const unsigned char in[kDayTotalsSize]) {
    namespace O = DayOffset;
    DayTotals totals;
    totals.stamp = decodeFixed32(in + O::stamp);
    decodeText(totals.date, in + O::date, kStatsDateSize);
    totals.downloads = decodeSigned32(in + O::downloads);
    totals.downloadBytes = decodeSigned32(in + O::downloadBytes);
    totals.uploads = decodeSigned32(in + O::uploads);
    totals.uploadBytes = decodeSigned32(in + O::uploadBytes);
    totals.messages = decodeSigned32(in + O::messages);
    totals.calls = decodeSigned32(in + O::calls);
    return totals;
}

void encodeBestDay(const BestDay& best, unsigned char out[kBestDaySize]) {
    encodeSigned32(out + BestOffset::value, best.value);
    encodeText(out + BestOffset::date, best.date, kStatsDateSize);
}

BestDay decodeBestDay(const unsigned char in[kBestDaySize]) {
    BestDay best;
    best.value = decodeSigned32(in + BestOffset::value);
    decodeText(best.date, in + BestOffset::date, kStatsDateSize);
    return best;
}

// The order is fixed by the file and differs from DayTotals, where calls comes last, so the two
// cannot be matched by position. Six entries of 16 bytes make the 96 of the block; downloadBytes
// of callerHolders lies at 172 + 2 * 16 = 204.
void encodeRecordHolders(const RecordHolders& holders, unsigned char out[kRecordHoldersSize]) {
    encodeBestDay(holders.calls, out + 0 * kBestDaySize);
    encodeBestDay(holders.downloads, out + 1 * kBestDaySize);
    encodeBestDay(holders.downloadBytes, out + 2 * kBestDaySize);
    encodeBestDay(holders.uploads, out + 3 * kBestDaySize);
    encodeBestDay(holders.uploadBytes, out + 4 * kBestDaySize);
    encodeBestDay(holders.messages, out + 5 * kBestDaySize);
}

RecordHolders decodeRecordHolders(const unsigned char in[kRecordHoldersSize]) {
    RecordHolders holders;
    holders.calls = decodeBestDay(in + 0 * kBestDaySize);
    holders.downloads = decodeBestDay(in + 1 * kBestDaySize);
    holders.downloadBytes = decodeBestDay(in + 2 * kBestDaySize);
    holders.uploads = decodeBestDay(in + 3 * kBestDaySize);
    holders.uploadBytes = decodeBestDay(in + 4 * kBestDaySize);
    holders.messages = decodeBestDay(in + 5 * kBestDaySize);
    return holders;
}

// The blocks adjoin without gaps, the last ending at 268 + 96 = 364, where ring slot 0 begins. The
// caller's buffer must have room for all of them.
void encodeStatsHead(const StatsHead& head, unsigned char out[kStatsHeadSize]) {
    namespace O = StatsOffset;
    encodeStatsHeader(head.header, out + O::header);
    encodeDayTotals(head.prevCallerTotals, out + O::prevCallerTotals);
    encodeDayTotals(head.prevMailTotals, out + O::prevMailTotals);
    encodeDayTotals(head.callerTotals, out + O::callerTotals);
    encodeDayTotals(head.mailTotals, out + O::mailTotals);
    encodeRecordHolders(head.callerHolders, out + O::callerHolders);
    encodeRecordHolders(head.mailHolders, out + O::mailHolders);
}

// Takes the numbers as they stand and checks none, so slots from a damaged header come through
// unchanged. The input must hold all 364 bytes; a shorter file has to be turned away before this
// call.
StatsHead decodeStatsHead(const unsigned char in[kStatsHeadSize]) {
    namespace O = StatsOffset;
    StatsHead head;
    head.header = decodeStatsHeader(in + O::header);
    head.prevCallerTotals = decodeDayTotals(in + O::prevCallerTotals);
    head.prevMailTotals = decodeDayTotals(in + O::prevMailTotals);
    head.callerTotals = decodeDayTotals(in + O::callerTotals);
    head.mailTotals = decodeDayTotals(in + O::mailTotals);
    head.callerHolders = decodeRecordHolders(in + O::callerHolders);
    head.mailHolders = decodeRecordHolders(in + O::mailHolders);
    return head;
}

void formatStatsDate(const std::tm& localDate, char out[kStatsDateSize]) {
    // The dates a board has (years 1900 to 2899) written digit by digit, as
    // the format below would: --rebuild writes one for every call.
    const int day = localDate.tm_mday, month = localDate.tm_mon, year = localDate.tm_year;
    // Within these bounds day and month + 1 have at most two digits and the year at most three, so
    // the longest text, 99-99-999, takes 10 of the 12 bytes with its zero byte. Negative or larger
    // values go to the general path.
    if (day >= 0 && day <= 99 && month >= -1 && month <= 98 && year >= 0 && year <= 999) {
        char* at = out;
        auto two = [&at](int n) {
            *at++ = static_cast<char>('0' + n / 10);
            *at++ = static_cast<char>('0' + n % 10);
        };
        two(day);
        *at++ = '-';
        two(month + 1);
        *at++ = '-';
        // The hundreds digit appears only from 2000 on: year 99 gives "99", 100 gives "100" and 5
        // gives "05", just as "%02d" would.
        if (year >= 100) *at++ = static_cast<char>('0' + year / 100);
        two(year % 100);
        *at = '\0';
        return;
    }
    // Formatted into a scratch buffer first: snprintf writes its terminator
    // even when the text is cut, and the field keeps the bytes after ours.
    // Widened to long long so that no tm value can overflow on the way.
    char text[64];
    // Three int values take at most 11 characters each, so with two dashes and the zero byte the
    // text fits the 64 bytes whole, and length is its true length.
    int length = std::snprintf(
        text, sizeof text, "%02lld-%02lld-%02lld", static_cast<long long>(localDate.tm_mday),
        static_cast<long long>(localDate.tm_mon) + 1, static_cast<long long>(localDate.tm_year));
    // Eleven characters still fit beside the zero byte. "01-01-" takes six, which leaves five for
    // the year: 99999 is kept and 100000 gives the empty text.
    if (length < 0 || static_cast<std::size_t>(length) >= kStatsDateSize) {
        // A year too far out for the field (more than five digits after
        // 1900): a cut text would name a wrong day, so the field is left
        // empty instead, as for a date that was never set.
        out[0] = '\0';
        return;
    }
    // The added 1 copies the zero byte too, and nothing after it in the field is touched.
    std::memcpy(out, text, static_cast<std::size_t>(length) + 1);
}

// The bound is tested before the byte is looked at, so a field with no zero byte ends the loop at
// 12 rather than running into the data that follows.
std::string statsDateText(const char date[kStatsDateSize]) {
    std::size_t length = 0;
    while (length < kStatsDateSize && date[length] != '\0') ++length;
    return std::string(date, length);
}
