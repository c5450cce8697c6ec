// Who is on a node now: the session after the last separator line of the
// node's caller log, found from the end as a run finds its session
// (log_tail.h) and parsed by the run's own parsers (session_lines.h).  A
// caller is on while that session has its login line and no logoff line;
// the node is free when nothing but blank-start lines follows the
// separator, or when the logoff line is already written.  For
// tallyback-stats --online; nothing here prints.
#pragma once

#include <cstdint>
#include <string>

#include "record/call_record.h"

enum class NodeNow {
    OnNow,       // record holds the login line's caller, type, date and time
    Free,        // no session under way
    Missing,     // no file of that name
    Empty,       // a file of no bytes, the log of a node that took no call yet
    Unreadable,  // it cannot be opened or read; problem says why
    Damaged,     // it is no caller log as a run reads one; problem says why
};

struct SessionNow {
    NodeNow state = NodeNow::Free;
    CallRecord record;    // OnNow: as the run parses the login line; noShow not screened
    std::string problem;  // Unreadable, Damaged: in words, without the file's name
};

// Opens callerLogName (board or host form) read-only with deny-none
// sharing, never locking or writing it, so the node goes on writing it, and
// reads its last records back to the last separator line.  The log is
// closed before it returns.  Damage: a log of 1 to 63 bytes, no separator
// line in the whole log, a record after the last separator that does not
// end with CR LF (a write cut short shifts every record), or a login line
// that a run would refuse ("Illegal Login Line").
SessionNow readSessionNow(const std::string& callerLogName, std::int16_t node);
