// The first and the last line of a session.
//
// Both parsers read the line (columns 1-62 and a zero byte after them) and
// add it to out, the run's text, as "Line: %s", without a line end.
#pragma once

#include <string>

#include "callerlog/log_line.h"
#include "record/run_state.h"

// The login line: startDate, startTime and type; for a caller session (type 1)
// also user, connectRate, location and newUser, with the two "Len: %d\n"
// lines (added to out) for the lengths of the user name and the rate text.
//
// False for "Illegal Login Line": a caller login line with no ')' from column
// 18 on, or no '(' from two columns past that ')' on.  type, startDate and
// startTime are set by then; nothing is added for it, and the run ends.
//
// Lines whose brackets leave no sound field are read safely: a '(' where the
// user name would begin gives an empty name (length 0); a rate with no ')'
// runs to column 62 and leaves the location empty; a location that
// would end before it begins is empty.  Texts past 25 characters keep their
// first 25; the "Len" lines show the full length.
bool parseLoginLine(RunState& state, const char* line, std::string& out);

// The logoff line: endDate, endTime and disconnect.  A caller session takes
// linkType when an event line set one, else 1 when "Off Normally" stands in
// the line and 2 when it does not; a mail session always gets 1.
void parseLogoffLine(RunState& state, const char* line, std::string& out);
