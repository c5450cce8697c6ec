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
//    as unsigned 32-bit seconds, as the system reads it, and also as signed
//    ones, as older readers did.
// A file that holds nothing yet is neither, and the next run writes it whole:
// an empty file (a sysop may make one), or one whose first initialisation was
// stopped before its head: longer than the head, no longer than a new file,
// zero bytes in the head and after slot 0.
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
    Empty,    // holds nothing yet
    Damaged,  // problems says why
};

struct StatsVerdict {
    StatsState state = StatsState::Damaged;
    StatsProblems problems;  // empty unless Damaged
};

// Judges a file of fileSize bytes from its first count bytes: the head (or
// the whole of a shorter file), and the whole file when
// statsVerdictNeedsWholeFile says so.
StatsVerdict checkStatsFile(const unsigned char* bytes, std::size_t count, std::uint64_t fileSize);

// True when the head alone cannot tell: a head of zero bytes in a file longer
// than the head and no longer than a new file (at most 132,496 bytes to read).
bool statsVerdictNeedsWholeFile(const unsigned char* head, std::size_t headBytes,
                                std::uint64_t fileSize);

// True when text (up to its zero byte) is a date text of the kind above.
bool isStatsDateText(const std::string& text);

// The size a file with this lastSlot has; 0 when lastSlot is negative.
std::uint64_t expectedStatsFileSize(std::int32_t lastSlot);
