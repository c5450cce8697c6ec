/*
 * Looks for separators from the end of a run of records and feeds records one by one to the line
 * parsers. SessionParse carries the stage and the transfers between calls, so a session may arrive
 * in pieces if the same parse and state are passed each time. Once the stage is Done or
 * IllegalLogin, a further call takes nothing and returns 0.
 */
#include "callerlog/session_lines.h"

#include <cstring>

#include "callerlog/event_lines.h"
#include "callerlog/login_lines.h"

std::size_t findSeparatorFromEnd(const unsigned char* records, std::size_t count, int nth) {
    int separators = 0;
    // The test comes before the decrement, so the unsigned index reaches record 0 without
    // wrapping.
    for (std::size_t i = count; i-- > 0;) {
        const char* record = reinterpret_cast<const char*>(records + i * kLogRecordSize);
        if (isSeparatorLine(record) && ++separators == nth) return i;
    }
    return count;
}

std::size_t findOpeningSeparator(const unsigned char* records, std::size_t count) {
    // The last separator closes the session we want, the one before it opens it.
    return findSeparatorFromEnd(records, count, 2);
}

std::size_t parseSessionRecords(SessionParse& parse, RunState& state, const unsigned char* records,
                                std::size_t count, std::string& out) {
    using Stage = SessionParse::Stage;
    std::size_t used = 0;
    while (used < count && (parse.stage == Stage::BeforeLogin || parse.stage == Stage::Events)) {
        LogLine line;
        std::memcpy(line, records + used * kLogRecordSize, kLogRecordSize);
        ++used;
        if (parse.stage == Stage::BeforeLogin) {
            if (isBlankStartLine(line)) continue;
            line[kLogLineColumns] = '\0';
            parse.stage = parseLoginLine(state, line, out) ? Stage::Events : Stage::IllegalLogin;
            continue;
        }
        bool dated = isDatedLine(line);
        line[kLogLineColumns] = '\0';
        if (dated) {
            parseLogoffLine(state, line, out);
            parse.stage = Stage::Done;
            continue;
        }
        Transfer transfer = parseEventLine(state, line);
        // The path points into line, which goes away with this pass, so TransferFile's string
        // keeps a copy.
        if (transfer.path) parse.transfers.push_back({transfer.path, transfer.received});
    }
    return used;
}
