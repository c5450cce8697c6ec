// What the viewer accepts as a sound statistics file, and the stored calls
// of its ring.  The file carries no signature or checksum, so soundness is
// judged from what the system itself would have written:
//  - the size is exactly 364 + 132 * (lastSlot + 1);
//  - lastSlot >= 0, and current and oldest lie in 0..lastSlot;
//  - every non-empty date text of the day totals and record holders reads
//    DD-MM-Y.. (day 01-31, month 01-12, the year less 1900 in two or more
//    digits) and ends inside its 12-byte field;
//  - a day-totals block has a stamp exactly when it has a date, and the date
//    is the stamp's calendar date in some time zone (UTC-12 to UTC+14).  A
//    stamp is read as unsigned 32-bit seconds, as the system reads it, and
//    also as signed ones, as older readers did.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "record/call_record.h"
#include "stats/stats_format.h"

// One problem found in a file, in words for the sysop.
using StatsProblems = std::vector<std::string>;

// Checks the head of a file (the first headBytes of it, at most 364) and its
// size.  Empty when sound.
StatsProblems checkStatsHead(const unsigned char* head, std::size_t headBytes,
                             std::uint64_t fileSize);

// True when text (up to its zero byte) is a date text of the kind above.
bool isStatsDateText(const std::string& text);

// The size a file with this lastSlot has; 0 when lastSlot is negative.
std::uint64_t expectedStatsFileSize(std::int32_t lastSlot);

struct StoredCall {
    std::int32_t slot = 0;
    CallRecord record;
};

// The stored calls of a sound file's ring, oldest first: the slots from
// oldest up to current, counted cyclically, less the all-zero slots (a ring
// that has not filled yet, or slot 0 of a file whose creating session stayed
// out of the ring).  ring holds the lastSlot + 1 slots.
std::vector<StoredCall> storedCalls(const StatsHeader& header, const unsigned char* ring);
