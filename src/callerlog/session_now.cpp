/*
 * Judges from the end of a node's log whether a session is under way, the node is free, or the log
 * is missing, empty, damaged or unreadable. The tail is read back to the last separator and the
 * log closed before the bytes are judged. The records after that separator must first pass the
 * line-end check; the stage parseSessionRecords then stops at decides between the remaining
 * states.
 */
#include "callerlog/session_now.h"

#include "callerlog/log_line.h"
#include "callerlog/log_tail.h"
#include "callerlog/session_lines.h"
#include "platform/dos.h"
#include "platform/return_text.h"
#include "record/run_state.h"

namespace {

SessionNow found(NodeNow state, std::string problem = {}) {
    SessionNow now;
    now.state = state;
    now.problem = std::move(problem);
    return now;
}

// The records that follow the last separator, as the board writes them:
// each a line ended CR LF.  Null, or the number (from 1) of the first that
// is not.
std::size_t firstUnendedRecord(const unsigned char* records, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* end = records + i * kLogRecordSize + kLogLineColumns;
        // Numbering from 1 leaves 0 to mean that no such record was found, which is also the
        // result for a count of 0.
        if (end[0] != '\r' || end[1] != '\n') return i + 1;
    }
    return 0;
}

}  // namespace

SessionNow readSessionNow(const std::string& callerLogName, std::int16_t node) {
    HFILE log = 0;
    ULONG action = 0;
    APIRET rc = DosOpen(callerLogName.c_str(), &log, &action, 0, FILE_NORMAL,
                        OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                        OPEN_SHARE_DENYNONE | OPEN_ACCESS_READONLY, nullptr);
    if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND) return found(NodeNow::Missing);
    if (rc != NO_ERROR) return found(NodeNow::Unreadable, "cannot open it: " + returnCodeWords(rc));

    LogTail tail;
    const char* failure = readLogTail(log, tail, 1);
    // Closed before any result is looked at, so the returns below need no close of their own.
    DosClose(log);
    // Failures are told apart by their text, so the literals compared below must match
    // readLogTail's messages exactly, line end included.
    const std::string why = failure ? failure : "";
    if (why == "Seek error\n") {
        // The start of the log reached with no separator line in it.
        if (tail.end == 0 && tail.records() == 0) return found(NodeNow::Empty);
        // With a 40-byte log, 40 / 64 rounds down to no whole record, so records() is 0 while end
        // is 40.
        if (tail.records() == 0)
            return found(NodeNow::Damaged, "it holds " + std::to_string(tail.end) +
                                               " bytes, less than one line of 64");
        return found(NodeNow::Damaged, tail.records() == 1
                                           ? std::string("its one line is no separator line")
                                           : "none of its " + std::to_string(tail.records()) +
                                                 " lines is a separator line");
    }
    if (!why.empty())
        return found(NodeNow::Unreadable,
                     why == "EOF Error\n" ? "its end cannot be found" : "it cannot be read");

    // With 64 records and the separator at index 60, first is 61 and after is 3. A separator in
    // the last record gives after 0, and the parse then stays at BeforeLogin.
    const std::size_t first = tail.opening + 1;
    const std::size_t after = tail.records() - first;
    const unsigned char* records = tail.bytes.data() + first * kLogRecordSize;
    if (std::size_t bad = firstUnendedRecord(records, after))
        return found(NodeNow::Damaged, "line " + std::to_string(bad) +
                                           " after the last separator line does not end "
                                           "with CR LF");

    RunState state;
    state.record.node = node;
    SessionParse parse;
    std::string lines;  // the run's "Line:" text, not shown here
    parseSessionRecords(parse, state, records, after, lines);
    using Stage = SessionParse::Stage;
    switch (parse.stage) {
    case Stage::Events: break;
    case Stage::IllegalLogin:
        return found(NodeNow::Damaged,
                     "the login line after the last separator line is one a run refuses "
                     "(Illegal Login Line)");
    // BeforeLogin means nothing but blank-start lines, if any, follows the separator. Done means
    // the logoff line is there although no separator follows it yet.
    case Stage::BeforeLogin:
    case Stage::Done: return found(NodeNow::Free);
    }
    SessionNow now = found(NodeNow::OnNow);
    // The record holds what the login and event lines gave so far; the files in parse.transfers
    // are not sized or counted here.
    now.record = state.record;
    return now;
}
