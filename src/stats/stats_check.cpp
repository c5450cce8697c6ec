/*
 * Judges a statistics file from bytes already in memory and answers with a state and a list of
 * problems in words. checkStatsFile first looks for a file that holds nothing yet, then hands the
 * head to headProblems, which decodes it and passes its blocks to the small checkers above. Those
 * append to one shared list instead of returning a result, so one pass can report several
 * problems, and an empty list is what makes a file sound. Nothing here reads the file: the caller
 * asks statsVerdictNeedsWholeFile how much it must supply.
 */
#include "stats/stats_check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/host.h"
#include "record/call_record.h"
#include "stats/stats_format.h"

namespace {

// A handle's position is set with a signed 32-bit distance.
constexpr std::uint64_t kLargestStatsFileSize = 0x80000000u;

// A plain range test: unlike std::isdigit it depends on no locale and accepts a negative char,
// which a stored byte above 127 can become.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Checks nothing itself: the caller must know that both characters exist and are digits.
int twoDigits(const std::string& text, std::size_t at) {
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

// The field's text for a message, as stored.
std::string shown(const std::string& text) { return "\"" + text + "\""; }

// Asked before statsDateText, whose result alone does not show whether the field was terminated.
bool hasZeroByte(const char field[kStatsDateSize]) {
    return std::memchr(field, 0, kStatsDateSize) != nullptr;
}

// The date text of a UTC calendar date, as the system forms it.
std::string utcDateText(std::int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm date{};
    // An empty text matches no date here, because checkDayTotals compares only non-empty ones.
    if (!toUniversalTime(t, &date)) return "";
    char text[32];
    std::snprintf(text, sizeof text, "%02d-%02d-%02d", date.tm_mday, date.tm_mon + 1, date.tm_year);
    return text;
}

// The calendar dates that stamp falls on somewhere between UTC-26 h and
// UTC+26 h: wider than any offset a time zone can be given, so that a node
// set to any zone passes its own files.  Points 13 hours apart fall on every
// day the window touches.
bool dateFitsStamp(const std::string& date, std::int64_t stamp) {
    // Stamp 172800 is 3 January 1970, 00:00 UTC; the five points fall on 1, 2, 3, 3 and 4 January,
    // so those four dates fit and 05-01-70 does not.
    for (std::int64_t hours : {-26, -13, 0, 13, 26}) {
        std::int64_t offset = hours * 3600;
        if (utcDateText(stamp + offset) == date) return true;
    }
    return false;
}

// Adds at most one problem per field. An empty text passes, since it stands for a date never set.
void checkDateField(StatsProblems& problems, const std::string& where,
                    const char field[kStatsDateSize]) {
    if (!hasZeroByte(field)) {
        problems.push_back(where + ": the date field has no terminating zero byte");
        return;
    }
    std::string text = statsDateText(field);
    if (!text.empty() && !isStatsDateText(text))
        problems.push_back(where + ": date " + shown(text) + " is not a date");
}

void checkDayTotals(StatsProblems& problems, const char* name, const DayTotals& totals) {
    std::size_t before = problems.size();
    checkDateField(problems, name, totals.date);
    // The list is shared with earlier blocks, so only its growth shows that this date failed.
    // Comparing an unreadable date with the stamp would add a second, misleading problem.
    if (problems.size() != before) return;
    std::string date = statsDateText(totals.date);
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%u", static_cast<unsigned>(totals.stamp));
    if (totals.stamp == 0 && !date.empty()) {
        problems.push_back(std::string(name) + ": date " + shown(date) + " but no stamp");
    } else if (totals.stamp != 0 && date.empty()) {
        problems.push_back(std::string(name) + ": stamp " + stamp + " but no date");
    } else if (totals.stamp != 0 && !dateFitsStamp(date, totals.stamp) &&
               !dateFitsStamp(date, static_cast<std::int32_t>(totals.stamp))) {
        // Reached when neither reading of the stamp fits. Below 2^31 the two readings are equal;
        // above it they part, as 4294967295 is a second in 2106 when unsigned and the last second
        // of 1969 when signed.
        problems.push_back(std::string(name) + ": date " + shown(date) +
                           " is not the date of stamp " + stamp);
    }
}

// Only the dates are checked: these entries have no stamp to compare with, and their values are
// not judged. The entry name is joined to the block's, as in "callerHolders.calls".
void checkHolders(StatsProblems& problems, const char* name, const RecordHolders& holders) {
    const struct {
        const char* entry;
        const BestDay& best;
    } entries[] = {
        {"calls", holders.calls},
        {"downloads", holders.downloads},
        {"downloadBytes", holders.downloadBytes},
        {"uploads", holders.uploads},
        {"uploadBytes", holders.uploadBytes},
        {"messages", holders.messages},
    };
    for (const auto& e : entries)
        checkDateField(problems, std::string(name) + "." + e.entry, e.best.date);
}

void checkRange(StatsProblems& problems, const char* name, std::int32_t value,
                std::int32_t lastSlot) {
    // Both ends are allowed: with lastSlot 1000, slot 1000 passes and 1001 does not. The caller
    // has already ruled out a negative lastSlot.
    if (value < 0 || value > lastSlot) {
        char text[96];
        std::snprintf(text, sizeof text, "header: %s is %d, outside 0..%d", name, value, lastSlot);
        problems.push_back(text);
    }
}

}  // namespace

bool isStatsDateText(const std::string& text) {
    // DD-MM- then the year less 1900: "%02d" gives two digits up to 1999 and
    // three, never with a leading zero, from 2000 on.
    if (text.size() < 8 || text.size() >= kStatsDateSize) return false;
    // The length test above guarantees that positions 0 to 7 exist.
    if (!isDigit(text[0]) || !isDigit(text[1]) || text[2] != '-' || !isDigit(text[3]) ||
        !isDigit(text[4]) || text[5] != '-')
        return false;
    for (std::size_t i = 6; i < text.size(); ++i)
        if (!isDigit(text[i])) return false;
    // A third year digit appears only from 100 on, so "01-01-100" passes and "01-01-099" does not;
    // "01-01-05" has two year digits and may begin with zero.
    if (text.size() > 8 && text[6] == '0') return false;
    int day = twoDigits(text, 0);
    int month = twoDigits(text, 3);
    // The day is not matched to its month, so "31-02-99" passes here; in a day-totals block the
    // comparison with the stamp refuses it.
    return day >= 1 && day <= 31 && month >= 1 && month <= 12;
}

std::uint64_t expectedStatsFileSize(std::int32_t lastSlot) {
    if (lastSlot < 0) return 0;
    // Widened to 64 bits before adding 1, since the largest lastSlot would overflow 32 signed
    // bits. A lastSlot of 1000 gives 364 + 132 * 1001 = 132496.
    return kRingOffset +
           std::uint64_t{kCallRecordSize} * (static_cast<std::uint64_t>(lastSlot) + 1);
}

namespace {

StatsProblems headProblems(const unsigned char* head, std::size_t headBytes,
                           std::uint64_t fileSize) {
    StatsProblems problems;
    char text[160];
    // Decoding the header reads 12 bytes, so both the bytes at hand and the file itself must reach
    // that far.
    if (headBytes < kStatsHeaderSize || fileSize < kStatsHeaderSize) {
        std::snprintf(text, sizeof text, "the file is %llu bytes long, too short for its header",
                      static_cast<unsigned long long>(fileSize));
        problems.push_back(text);
        return problems;
    }
    StatsHeader header = decodeStatsHeader(head);
    // A negative lastSlot gives no range for the slots and no ring size, so those checks are
    // skipped.
    if (header.lastSlot < 0) {
        std::snprintf(text, sizeof text, "header: lastSlot is %d, below 0", header.lastSlot);
        problems.push_back(text);
    } else {
        checkRange(problems, "current", header.current, header.lastSlot);
        checkRange(problems, "oldest", header.oldest, header.lastSlot);
        std::uint64_t expected = expectedStatsFileSize(header.lastSlot);
        if (fileSize < expected) {
            std::snprintf(text, sizeof text,
                          "the file is %llu bytes long; a ring of %lld slots makes it %llu",
                          static_cast<unsigned long long>(fileSize),
                          static_cast<long long>(header.lastSlot) + 1,
                          static_cast<unsigned long long>(expected));
            problems.push_back(text);
        } else if (expected > kLargestStatsFileSize) {
            // The largest lastSlot that passes is 16268811, whose ring ends at 2147483548; one
            // more slot would end at 2147483680, beyond the limit of 2147483648.
            std::snprintf(
                text, sizeof text,
                "the file is %llu bytes long, more than the %llu bytes a node can address",
                static_cast<unsigned long long>(fileSize),
                static_cast<unsigned long long>(kLargestStatsFileSize));
            problems.push_back(text);
        }
    }
    if (headBytes < kStatsHeadSize || fileSize < kStatsHeadSize) {
        // With lastSlot at 0 or more the smallest expected size is 496, so a file shorter than its
        // head has already been reported as too short. Only the negative case still needs this
        // message.
        if (header.lastSlot < 0) {
            std::snprintf(text, sizeof text,
                          "the file is %llu bytes long, shorter than its %zu-byte head",
                          static_cast<unsigned long long>(fileSize), kStatsHeadSize);
            problems.push_back(text);
        }
        return problems;
    }
    StatsHead decoded = decodeStatsHead(head);
    checkDayTotals(problems, "prevCallerTotals", decoded.prevCallerTotals);
    checkDayTotals(problems, "prevMailTotals", decoded.prevMailTotals);
    checkDayTotals(problems, "callerTotals", decoded.callerTotals);
    checkDayTotals(problems, "mailTotals", decoded.mailTotals);
    checkHolders(problems, "callerHolders", decoded.callerHolders);
    checkHolders(problems, "mailHolders", decoded.mailHolders);
    return problems;
}

}  // namespace

bool statsVerdictNeedsWholeFile(const unsigned char* head, std::size_t headBytes,
                                std::uint64_t fileSize) {
    // These tests come first so that the scan below never reads past the bytes supplied.
    if (fileSize <= kStatsHeadSize || fileSize > kNewStatsFileSize || headBytes < kStatsHeadSize)
        return false;
    // A zero head needs this separate look because headProblems finds nothing wrong with it in a
    // file of 496 bytes or more: all slots are 0 and no date or stamp is set.
    return std::all_of(head, head + kStatsHeadSize, [](unsigned char b) { return b == 0; });
}

// If the whole file is needed but count is smaller, a zero head is judged like any other head.
StatsVerdict checkStatsFile(const unsigned char* bytes, std::size_t count, std::uint64_t fileSize) {
    StatsVerdict verdict;
    // Nothing yet: empty, or a first initialisation stopped before its head
    // (the ring goes first, slot 0 perhaps holding the record).
    bool nothingYet = fileSize == 0;
    if (statsVerdictNeedsWholeFile(bytes, count, fileSize) && count >= fileSize)
        nothingYet = std::all_of(bytes + ringSlotOffset(1), bytes + fileSize,
                                 [](unsigned char b) { return b == 0; });
    if (nothingYet) {
        verdict.state = StatsState::Empty;
        return verdict;
    }
    const unsigned char* head = bytes;
    // Capped at the head's size, because the ring's contents play no part in the problems.
    std::size_t headBytes = std::min<std::size_t>(count, kStatsHeadSize);
    verdict.problems = headProblems(head, headBytes, fileSize);
    verdict.state = verdict.problems.empty() ? StatsState::Sound : StatsState::Damaged;
    return verdict;
}
