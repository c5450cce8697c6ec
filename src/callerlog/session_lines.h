// The session among the caller log's last records, found and parsed from the
// bytes alone: session_locator.h reads the records, this finds the session
// in them.  Nothing here touches a file or prints.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "callerlog/log_line.h"
#include "record/run_state.h"

// Index of the second separator line from the end among count whole records
// (64 bytes each), or count when fewer than two separators stand there: then
// the session starts in earlier records.
std::size_t findOpeningSeparator(const unsigned char* records, std::size_t count);

// Index of the nth separator line from the end among count whole records,
// or count when fewer than nth separators stand there.
std::size_t findSeparatorFromEnd(const unsigned char* records, std::size_t count, int nth);

// A transfer line's file whose size counts, for the caller to ask for
// (countTransfer in event_lines.h).
struct TransferFile {
    std::string path;
    bool received = false;
};

// Where the parse of a session stands, record by record from the one after
// the opening separator: blank-start lines before the login line are passed
// over, the login line is parsed, then every line up to the first dated line
// is an event line, and that dated line is the logoff line.
struct SessionParse {
    enum class Stage { BeforeLogin, Events, Done, IllegalLogin } stage = Stage::BeforeLogin;
    std::vector<TransferFile> transfers;  // in the order of their lines
};

// Feeds count records to the parse and gives how many it took: all of them
// while the session goes on, fewer once the logoff line (Done) or a rejected
// login line (IllegalLogin) ended it, the last one taken being that line.
// The "Line:" and "Len:" text of the login and logoff lines goes to out.
std::size_t parseSessionRecords(SessionParse& parse, RunState& state, const unsigned char* records,
                                std::size_t count, std::string& out);
