// The run's part in the history: after the statistics file holds the
// session and is synced, and while it is still held open, the history is
// brought up to date from it.  Opt-in: without a history file in the working
// directory nothing is done and nothing said.
#pragma once

#include <string>

#include "platform/dos.h"
#include "record/call_record.h"
#include "stats/stats_format.h"

// A run appends at most the ring and its own call; twice that is read back
// to find the sound end and the calls already held.  No cut write leaves a
// longer torn tail.
constexpr std::uint64_t kHistoryTailRecords = 2 * (kNewLastSlot + 1) + 2;

struct HistoryVerdict;  // stats/history_format.h

// True when the history's last kHistoryTailRecords records all fail their
// check and records lie before them: more than a cut write leaves, so no
// run cuts them off and no import drops them (they may be sound records out
// of place).
bool failsBeyondCutWrite(const HistoryVerdict& verdict);

// The calling sequence, all under the statistics file's exclusive open:
//   1. open the history exclusively, once, without waiting (a viewer or an
//      import holding it leaves the work to the next run);
//   2. judge its header and its last kHistoryTailRecords records (a run
//      appends at most a ring and one call, so only they can be torn): the
//      records after the last sound one are the torn tail, cut off; a
//      damaged record followed by sound ones stays where it is, and the
//      calls go after the last sound record (unless every sound record
//      after the damage is a call the ring gives back, written again in
//      its place: what a power cut that lost one write and kept a later
//      one leaves);
//   3. read the ring of statsFile and find its newest call that the history
//      holds: the calls stored after it are appended in ring order, and, for
//      a session kept out of the ring, the session itself, marked so;
//   4. write them at the sound end, cut off what lay beyond, and sync when
//      a session kept out of the ring is among them (the ring's calls have
//      the ring as their second source); a failure cuts the file back to
//      its sound end;
//   5. close.
// So a run that could not write the history is made good by the next, for
// every call still in the ring; a session kept out of the ring is held at
// most once.  Gives one line for the report ("" when there is nothing to
// say): the history was not written and why, or calls were taken from the
// ring to catch up, or the history had fallen more than a ring behind.
// The run's status, statistics and report are not touched by any of it.
std::string appendToHistory(HFILE statsFile, const CallRecord& record, bool skipRing);
