// Finding the last session in the node's caller log and reading it.
//
// The caller log is a file of 64-byte records (62 columns of text and a line
// end), counted from the end of the file: a leading remainder of fewer than
// 64 bytes is never read.  The session is found from the end: the last
// records are read in blocks, back to the second separator line from the end,
// so only the end of the log is ever read, however large it has grown.
#pragma once

#include <string>

#include "record/run_state.h"
#include "record/step_answer.h"

enum class SessionResult {
    Read,          // the record holds the session, logStart and logEnd
    Failed,        // text ends with the message that says why
    IllegalLogin,  // parseLoginLine rejected the login line; no message for it
};

// The text: what the run shows of this step, in order: the "Line:" and
// "Len:" text of the login and logoff lines, then any failure message.
using SessionRead = StepAnswer<SessionResult>;

// Opens callerLogName (board or host form) read-only with deny-none sharing,
// so the node can go on writing it, and hands the session's login line to
// parseLoginLine, each event line to parseEventLine and the first dated line
// after the login line to parseLogoffLine; the files of counted transfer
// lines are then sized (DosQueryPathInfo, so board-form paths work).
// logStart is the position of the record after the opening separator line,
// logEnd the position just past the logoff line, both in 32 bits.  The log is
// closed before it returns.
//
// Failures end text with one of "Can't open callerlog: %s\n" (the name as
// given), "EOF Error\n" (the end of the file cannot be found), "Seek error\n"
// (the start of the file reached before the second separator), "Read
// Error\n", "Unexspected read error\n" (a read past the records found at the
// start fails), or, when the file ends before the logoff line, "Caller log
// ends before the logoff line\n".
SessionRead readSession(RunState& state, const std::string& callerLogName);
