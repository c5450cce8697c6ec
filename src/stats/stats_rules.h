// The rules by which one session changes the head of the statistics file:
// the ring advance, the day roll-over, the day totals, the record holders.
// Functions on the blocks of stats_format.h (applySession reads the host's
// time zone); the file itself is handled by stats_update.cpp, and
// tallyback-stats --rebuild runs the same rules over the history.
#pragma once

#include <cstdint>
#include <ctime>

#include "record/call_record.h"
#include "stats/stats_format.h"

// Moves the ring on by one slot for a session to be stored: current steps on
// and wraps after lastSlot; oldest steps on when current reaches it, and
// wraps likewise.  All comparisons are signed; the header is expected to be
// one of a sound file (stats_check.h).
void advanceRing(StatsHeader& header);

// True when a day block whose stamp lies on stampDate is rolled over at
// nowDate: the stamp's year, month or day of the month is less than now's,
// each compared on its own (so 5 March rolls over at 10 February, and
// 20 March does not).
bool dayRollsOver(const std::tm& stampDate, const std::tm& nowDate);

// Rolls block over into previous: copies it whole, then restarts it at now
// with its counters zero.
void rollOver(DayTotals& block, DayTotals& previous, std::uint32_t now, const std::tm& nowDate);

// Folds one session into its day block: stamp and date become now's, the
// record's 16-bit counts are added widened with their sign, its byte counts
// added, calls raised by one.  Every sum wraps at 32 bits.
void addSession(DayTotals& block, const CallRecord& record, std::uint32_t now,
                const std::tm& nowDate);

// Raises each holder that the day block now beats (strictly greater,
// signed), taking the block's date text with it.
void raiseHolders(RecordHolders& holders, const DayTotals& block);

// The day block and holders of the session's kind: caller blocks for type 1,
// mail blocks for every other type.
DayTotals& sessionTotals(StatsHead& head, const CallRecord& record);
RecordHolders& sessionHolders(StatsHead& head, const CallRecord& record);

// The head of a file that this session creates: header 0, 0, 1000 and the
// session's day block holding it alone; everything else zero.  The session
// does not enter the record holders.
StatsHead newStatsHead(const CallRecord& record, std::uint32_t now, const std::tm& nowDate);

// The whole change one session makes to the head of a sound file at now:
// the ring advanced unless it stays out, both day blocks rolled over where
// due, the session added to its block, its holders raised.
void applySession(StatsHead& head, const CallRecord& record, bool skipRing, std::uint32_t now,
                  const std::tm& nowDate);
