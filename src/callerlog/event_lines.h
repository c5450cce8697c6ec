// The lines between a session's login line and its logoff line.
#pragma once

#include "callerlog/log_line.h"
#include "record/run_state.h"

// A mail transfer line whose file counts: path (board or host form, inside
// the parsed line) is the file sent or received; null when the line names
// no such file.
struct Transfer {
    const char* path = nullptr;
    bool received = false;  // "received." (an upload), else "sent." (a download)
};

// Folds the event line into the call record, and notes a PPP or SLIP link in
// linkType.  Nothing is printed, no file is touched and nothing fails: a line
// that matches no known text changes nothing.
//
// The line is altered in place: its trailing blanks become zero bytes, and
// some lines get a zero byte written inside them.
//
// Mail sessions (type other than 1) first try "Connected to " and "City: " at
// column 12 and the transfer lines ending in "received." or "sent."; such a
// line is given back as a Transfer, whose file's size the caller asks for and
// adds with countTransfer.  .PKT files, in any case, are never counted.
// Every session then tries the keywords at column 7.  16-bit counters wrap at
// 16 bits and byte sums at 32 bits.
Transfer parseEventLine(RunState& state, char* line);

// Counts one transferred file of size bytes: an upload when received, else a
// download.
void countTransfer(CallRecord& record, bool received, std::int32_t size);

// The extension of a board-form or host-form path: from the last '.' after
// the last '\' or '/' (a leading drive letter and colon passed over) to the
// end, the '.' included; "" when there is none.
const char* pathExtension(const char* path);
