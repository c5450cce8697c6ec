// Finding the last session in the node's caller log and reading it.
//
// The caller log is a file of 64-byte records (62 columns of text and a line
// end).  The session is found from the end of the file: the scan steps back
// record by record to the second separator line from the end, so only the
// records from there on are ever read, however large the log has grown.  A
// leading remainder of fewer than 64 bytes is never read.
#pragma once

#include <string>

#include "record/run_state.h"

enum class SessionResult {
    Read,          // the record holds the session, logStart and logEnd
    Failed,        // a message was printed
    IllegalLogin,  // parseLoginLine rejected the login line; nothing printed for it
};

// Opens callerLogName (board or host form) read-only with deny-none sharing,
// so the node can go on writing it, and hands the session's login line to
// parseLoginLine, each event line to parseEventLine and the first dated line
// after the login line to parseLogoffLine.  logStart is the position of the
// record after the separator line, logEnd the position just past the logoff
// line.  The log is closed before it returns.
//
// Failures print one of "Can't open callerlog: %s\n" (the name as given),
// "EOF Error\n", "Seek error\n" (the start of the file reached before the
// second separator), "Read Error\n", "Unexspected read error\n", or, when the
// file ends before the logoff line, "Caller log ends before the logoff line\n".
SessionResult readSession(RunState& state, const std::string& callerLogName,
                          const std::string& separator);
