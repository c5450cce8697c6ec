// The lines between a session's login line and its logoff line.
#pragma once

#include "callerlog/log_line.h"
#include "record/run_state.h"

// Folds the event line into the call record, and notes a
// PPP or SLIP link in linkType.  Nothing is printed and nothing fails: a line
// that matches no known text changes nothing.
//
// The line is altered in place: its trailing blanks become zero bytes, and
// some lines get a zero byte written inside them.
//
// Mail sessions (type other than 1) first try "Connected to " and "City: " at
// column 12 and the transfer lines ending in "received." or "sent.", whose
// file sizes are asked of the platform layer (DosQueryPathInfo, so board-form
// paths work); .PKT files, in any case, are never counted.  Every session
// then tries the keywords at column 7.  16-bit counters wrap at 16 bits and
// byte sums at 32 bits.
void parseEventLine(RunState& state, char* line);

// The extension of a board-form or host-form path: from the last '.' after
// the last '\' or '/' (a leading drive letter and colon passed over) to the
// end, the '.' included; "" when there is none.
const char* pathExtension(const char* path);
