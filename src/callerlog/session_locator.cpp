#include "callerlog/session_locator.h"

#include <cstdio>

#include "callerlog/event_lines.h"
#include "callerlog/log_line.h"
#include "callerlog/login_lines.h"
#include "platform/dos.h"

namespace {

constexpr LONG kRecord = static_cast<LONG>(kLogRecordSize);

SessionResult fail(HFILE log, const char* message) {
    std::fputs(message, stdout);
    DosClose(log);
    return SessionResult::Failed;
}

// Reads the next whole record into the line buffer.  Fewer than 64 bytes is
// the end of the file: the part of a record the node is still writing.
enum class ReadResult { Record, End, Error };

ReadResult readRecord(HFILE log, LogLine& line) {
    ULONG actual = 0;
    if (DosRead(log, line, kRecord, &actual) != NO_ERROR) return ReadResult::Error;
    return actual == kLogRecordSize ? ReadResult::Record : ReadResult::End;
}

// The parsers see columns 1-62 as one zero-terminated text.
void endLineAtColumn62(LogLine& line) { line[kLogLineColumns] = '\0'; }

// Steps back from the end to the second separator line: the last one closes
// the session we want, the one before it opens it.  Leaves the file position
// at the start of that separator line.
const char* scanBackToSession(HFILE log, LogLine& line, const std::string& separator) {
    ULONG position = 0;
    APIRET last = DosSetFilePtr(log, 0, FILE_END, &position);
    int separators = 0;
    while (separators < 2 && last == NO_ERROR) {
        if (DosSetFilePtr(log, -kRecord, FILE_CURRENT, &position) != NO_ERROR)
            return "Seek error\n";
        if (readRecord(log, line) != ReadResult::Record) return "Read Error\n";
        last = DosSetFilePtr(log, -kRecord, FILE_CURRENT, &position);
        if (isSeparatorLine(line, separator.data(), separator.size())) ++separators;
    }
    return last == NO_ERROR ? nullptr : "EOF Error\n";
}

}  // namespace

SessionResult readSession(RunState& state, const std::string& callerLogName,
                          const std::string& separator) {
    HFILE log = 0;
    ULONG action = 0;
    if (DosOpen(callerLogName.c_str(), &log, &action, 0, FILE_NORMAL,
                OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                OPEN_SHARE_DENYNONE | OPEN_ACCESS_READONLY, nullptr) != NO_ERROR) {
        std::printf("Can't open callerlog: %s\n", callerLogName.c_str());
        return SessionResult::Failed;
    }

    LogLine line = {};
    if (const char* message = scanBackToSession(log, line, separator)) return fail(log, message);

    ULONG position = 0;
    DosSetFilePtr(log, kRecord, FILE_CURRENT, &position);
    state.record.logStart = position;

    constexpr const char* kReadError = "Unexspected read error\n";
    constexpr const char* kCutOff = "Caller log ends before the logoff line\n";

    // Blank-start lines after the separator come before the login line.
    ReadResult read;
    while ((read = readRecord(log, line)) == ReadResult::Record && isBlankStartLine(line)) {
    }
    if (read != ReadResult::Record) return fail(log, read == ReadResult::End ? kCutOff : kReadError);
    endLineAtColumn62(line);
    if (!parseLoginLine(state, line)) {
        DosClose(log);
        return SessionResult::IllegalLogin;
    }

    // Every line up to the next dated line is an event line.
    for (;;) {
        read = readRecord(log, line);
        if (read != ReadResult::Record) return fail(log, read == ReadResult::End ? kCutOff : kReadError);
        bool dated = isDatedLine(line);
        endLineAtColumn62(line);
        if (dated) break;
        parseEventLine(state, line);
    }

    parseLogoffLine(state, line);
    DosSetFilePtr(log, 0, FILE_CURRENT, &position);
    state.record.logEnd = position;
    DosClose(log);
    return SessionResult::Read;
}
