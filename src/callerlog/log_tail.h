// The last records of a caller log, read from its end back to a separator
// line: for the run, the second from the end (the last one closes the
// session it stores); for tallyback-stats --online, the last one (the
// session after it is under way or the node is free).
#pragma once

#include <cstddef>
#include <vector>

#include "callerlog/log_line.h"
#include "platform/dos.h"

// The log's last whole records, the last of them ending at the end of the
// file as the scan found it.
struct LogTail {
    std::vector<unsigned char> bytes;
    ULONG end = 0;            // the end of the file, in 32 bits
    std::size_t opening = 0;  // index of the separator line looked for
    std::size_t toEnd = 0;    // bytes from the file position to that end
    std::size_t records() const { return bytes.size() / kLogRecordSize; }
};

// Reads blocks backwards from the end of log until they hold the nth
// separator line from the end (1 or 2).  Positions move only by relative
// steps, so a log past 4 GB is read at its real end.  The file position is
// left just past the earliest block read.  Null, or the failure's message:
// "EOF Error\n", "Seek error\n" (the start of the file reached first, the
// records read then kept in tail), "Read Error\n".
const char* readLogTail(HFILE log, LogTail& tail, int nth);
