// Every session of a whole caller log, found and parsed from its bytes as a
// run finds and parses the last one: each between two separator lines, the
// records counted from the end of the log (a leading remainder of fewer than
// 64 bytes is never read).  For tallyback-stats --import; nothing here
// touches a file or prints.
//
// A log can be read in pieces of any size and in parts side by side: a part
// owns the sessions whose opening separator lies among its records, and
// reads on past its end only to close the last of them.  The parts of a log
// together give its sessions exactly once, in log order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "callerlog/session_lines.h"
#include "record/run_state.h"

enum class LoggedSession {
    Read,          // record and transfers hold it
    IllegalLogin,  // the login line was rejected, as a run rejects it
    NoLogoff,      // the next separator (or the end) came before the logoff line
};

struct LogSession {
    LoggedSession result = LoggedSession::Read;
    RunState state;                       // node, creditDivisor and the parsed record
    std::vector<TransferFile> transfers;  // to be sized as a run sizes them
};

// Where a scan of one part of a log stands.  Records are numbered from the
// first whole one (byte skipped of the log).
struct SessionScan {
    std::int16_t node = 0;
    std::int32_t creditDivisor = 0;
    std::uint64_t skipped = 0;     // the leading remainder's bytes
    std::size_t end = 0;           // sessions open only at separators before this record
    std::size_t next = 0;          // the number of the next record handed in
    bool open = false;             // a separator opened the session being read
    bool done = false;             // a separator at or past end was reached
    bool closedAtOpening = false;  // the session handed out closed at opening, which opens the next
    std::size_t opening = 0;       // that separator
    std::size_t parsed = 0;        // records of the session the parse took
    SessionParse parse;
    std::string lines;   // the parsers' text, not used here
    LogSession session;  // the session being read, or the one just closed
};

// A scan of the part from record first up to record end of a log of size
// bytes.  Records are then handed in from record first on.
void startSessionScan(SessionScan& scan, std::uint64_t size, std::int16_t node,
                      std::int32_t creditDivisor, std::size_t first, std::size_t end);

enum class ScanStep {
    MoreRecords,    // every record was taken; hand in the next ones
    SessionClosed,  // scan.session holds a session; hand in the rest
    Done,           // the part has no further session
};

// Takes records (count of them, the first being record scan.next) up to the
// separator that closes a session, or all of them; *taken says how many.
// The end of the log ends the scan: an open session there was never closed.
ScanStep scanSessionRecords(SessionScan& scan, const unsigned char* records, std::size_t count,
                            std::size_t* taken);

// The sessions of the whole log, in log order.  node and creditDivisor are
// set in each state before its lines are parsed.
std::vector<LogSession> logSessions(const unsigned char* log, std::size_t size, std::int16_t node,
                                    std::int32_t creditDivisor);
