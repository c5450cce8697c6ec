// Every session of a whole caller log, found and parsed from its bytes as a
// run finds and parses the last one: each between two separator lines, the
// records counted from the end of the log (a leading remainder of fewer than
// 64 bytes is never read).  For tallyback-stats --import; nothing here
// touches a file or prints.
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

// The sessions of the log, in log order.  node and creditDivisor are set in
// each state before its lines are parsed.
std::vector<LogSession> logSessions(const unsigned char* log, std::size_t size, std::int16_t node,
                                    std::int32_t creditDivisor);
