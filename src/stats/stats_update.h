// The statistics step of a run: opens the statistics file exclusively
// (waiting while another node holds it), and creates or updates it with this
// session.  The file's calling sequence is written at the top of
// stats_update.cpp.
#pragma once

#include <string>

#include "record/call_record.h"
#include "record/step_answer.h"

enum class StatsOutcome {
    Stored,     // the session is in the file and on the disk
    NotStored,  // the file was left as it was (or removed, if this run made it)
    // The node's newest stored record is this very session: an earlier run
    // stored it and was cut off (a power cut) before its run marker reached
    // the disk.  Nothing is written.
    AlreadyStored,
};

// The text: what the run shows of it, after the wait lines: "Can't write
// %s\n", "Can't read %s\n", "Can't open %s: <why>\n", the clock's line,
// "Statistics file %s is damaged, not updated\n" or, already stored, "Log
// already exists, stopped\n"; when stored, the one line the history gives
// (history_append.h), often empty; for a session kept out of the ring that
// a history there could not take, its line, NotStored; empty too when the
// file stayed held through every wait (NotStored).
using StatsUpdate = StepAnswer<StatsOutcome>;

// "" when the clock lies within the times the file's stamps can hold
// (1970-01-01 00:00:01 to 2106-02-07 06:28:15 UTC); otherwise the line that
// says the session is not stored, naming the file.  The run checks it before
// it writes anything of the session.
std::string statsClockText(const char* name);

// The whole update of the file called name.  Waits up to 50 times 10 seconds
// for the file; each refused attempt prints "Can't open %s. Waiting 10
// seconds. Please wait. Try # %d\n" at once, the only lines this step prints
// itself, since they must be seen while it waits.  Only an open refused
// because another opener holds the file is waited for: any other failure
// ends the step at once with "Can't open %s: <why>\n".  A clock outside the
// stamps' times stores nothing (statsClockText).  Every failure leaves the
// file untouched (or, for a file this run was creating, removes it); Stored
// only once the record and the head are synced and the file is closed.
// skipRing: count the session but keep it out of the ring.  markerChecked:
// the run marker was read (or found missing) and does not name this session,
// so a newest record of this node equal to this one can only be this
// session, stored by a run whose marker was lost; AlreadyStored then.
StatsUpdate updateStatistics(const char* name, const CallRecord& record, bool skipRing,
                             bool markerChecked = false);
