// The run's part in the history: after the statistics file holds the
// session and is synced, and while it is still held open, the history is
// brought up to date from it; a session kept out of the ring goes in before
// it is counted (holdKeptOut).  Opt-in: without a history file in the working
// directory nothing is done and nothing said.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos.h"
#include "record/call_record.h"

struct HistoryVerdict;  // stats/history_format.h

// True when the history's last kHistoryTailRecords records (history_tail.h)
// all fail their check and records lie before them: more than a cut write
// leaves, so no run cuts them off and no import drops them (they may be
// sound records out of place).
bool failsBeyondCutWrite(const HistoryVerdict& verdict);

// The calling sequence, all under the statistics file's exclusive open:
//   1. open the history exclusively, once, without waiting (a viewer or an
//      import holding it leaves the work to the next run);
//   2. judge its header and its last kHistoryTailRecords records, read a
//      piece at a time (a run appends at most a ring and one call, so only
//      they can be torn): the
//      records after the last sound one are the torn tail, cut off; a
//      damaged record followed by sound ones stays where it is, and the
//      calls go after the last sound record (unless every sound record
//      after the damage is a call the ring gives back, written again in
//      its place: what a power cut that lost one write and kept a later
//      one leaves);
//   3. read the ring of statsFile and find which of its calls the history
//      holds, wherever an import may have put them (looked for from the
//      tail back only as far as records end at or after the calls missing):
//      every call it does not hold is appended in ring order;
//   4. write them at the sound end, cut off what lay beyond, and sync when
//      the records pass a multiple of 64 (of half the ring, for a smaller
//      one) or earlier calls are among them (the unsynced ones are then
//      always calls the ring still holds, its second source); a failure
//      cuts the file back to its sound end;
//   5. close.
// So a run that could not write the history is made good by the next, for
// every call still in the ring.  Gives one line for the report ("" when
// there is nothing to say): the history was not written and why, or calls
// were taken from the ring to catch up, or the history had fallen more
// than a ring behind.  The run's status, statistics and report are not
// touched by any of it.
std::string appendToHistory(HFILE statsFile, const CallRecord& record, bool skipRing);

// A session kept out of the ring (no-show list 1) has no second source: its
// history record is written and synced before its statistics count it, and
// without it the session is not counted.  holdKeptOut does steps 1 to 4 for
// it (the open waits up to 10 seconds for a viewer or an import, as a
// viewer waits), the session last, synced, and keeps the history open;
// ringStored is false when the statistics file is being made (no ring to
// catch up from).  True when the history holds the session now, or there is
// no history; false when it is there and could not take it: text then is
// the line that says so and that the session is not stored, and nothing of
// it is in the history.  After the count, releaseKeptOut closes the history;
// counted false (the count failed) first cuts it back to what it held.
struct KeptOutHold {
    HFILE file = 0;
    bool open = false;
    bool grew = false;            // records went in
    std::uint64_t restoreTo = 0;  // the size it had before them
    std::string text;             // the line for the report, often ""
};
bool holdKeptOut(HFILE statsFile, bool ringStored, const CallRecord& record, KeptOutHold& hold);
void releaseKeptOut(KeptOutHold& hold, bool counted);
