// What a sound statistics file is: the one rule by which tallyback decides
// to update a file and tallyback-stats to show it (doc/statistics-file.md,
// "Soundness").  The file carries no signature or checksum, so soundness is
// judged from what the system itself writes:
//  - the ring the header names lies inside the file: the file is at least
//    364 + 132 * (lastSlot + 1) bytes long, and that end lies within 2^31
//    bytes (the furthest a handle's position can be set).  Bytes past the
//    ring are allowed, kept as they are and never read: a file copied by a
//    block-wise transfer arrives padded to its block size;
//  - lastSlot >= 0, and current and oldest lie in 0..lastSlot;
//  - every non-empty date text of the day totals and record holders reads
//    DD-MM-Y.. (day 01-31, month 01-12, the year less 1900 in two or more
//    digits) and ends inside its 12-byte field;
//  - a day-totals block has a stamp exactly when it has a date, and the date
//    is the stamp's calendar date in some time zone a node can be set to
//    (UTC-26 h to UTC+26 h, wider than any zone's offset).  A stamp is read
//    as signed and as unsigned 32-bit seconds, so files written after
//    January 2038 still pass.
// An empty file is neither: it holds nothing yet, and the next run writes it
// whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One problem found in a file, in words for the sysop.  Date texts stand in
// it as stored, between double quotes: a reader shows them in its own way.
using StatsProblems = std::vector<std::string>;

enum class StatsState {
    Sound,
    Empty,    // 0 bytes: made, never written
    Damaged,  // problems says why
};

struct StatsVerdict {
    StatsState state = StatsState::Damaged;
    StatsProblems problems;  // empty unless Damaged
};

// Judges a file of fileSize bytes from its first headBytes bytes (at most
// 364; fewer only when the file is shorter).
StatsVerdict checkStatsFile(const unsigned char* head, std::size_t headBytes, std::uint64_t fileSize);

// True when text (up to its zero byte) is a date text of the kind above.
bool isStatsDateText(const std::string& text);

// The size a file with this lastSlot has; 0 when lastSlot is negative.
std::uint64_t expectedStatsFileSize(std::int32_t lastSlot);
