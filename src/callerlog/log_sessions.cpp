/*
 * Splits a caller log into sessions at its separator lines and feeds the records between them, one
 * at a time, to parseSessionRecords. All progress lives in SessionScan, so the records may arrive
 * in pieces: startSessionScan comes first, then scanSessionRecords is called with each following
 * piece. A closed session stays in scan.session only until the next call, which may reset it for
 * the session that follows. logSessions runs this loop over a log held in memory.
 */
#include "callerlog/log_sessions.h"

#include "callerlog/log_line.h"

namespace {

// Replaces the whole state, so no field of the previous session carries over. logStart is the byte
// after the separator: with 10 skipped bytes and separator 2 it is 10 + 3 * 64 = 202.
void openSession(SessionScan& scan, std::size_t separator) {
    scan.open = true;
    scan.opening = separator;
    scan.parsed = 0;
    scan.parse.stage = SessionParse::Stage::BeforeLogin;
    scan.parse.transfers.clear();
    scan.lines.clear();
    LogSession& session = scan.session;
    session.result = LoggedSession::Read;
    session.state = RunState{};
    session.state.record.node = scan.node;
    session.state.creditDivisor = scan.creditDivisor;
    session.state.record.logStart =
        static_cast<std::uint32_t>(scan.skipped + (separator + 1) * kLogRecordSize);
    session.transfers.clear();
}

void closeSession(SessionScan& scan) {
    LogSession& session = scan.session;
    // parsed stops at the logoff line, so records between it and the closing separator lie outside
    // logEnd. With 10 skipped bytes, opening 2 and 5 parsed records it is 10 + 8 * 64 = 522.
    session.state.record.logEnd = static_cast<std::uint32_t>(
        scan.skipped + (scan.opening + 1 + scan.parsed) * kLogRecordSize);
    session.transfers.swap(scan.parse.transfers);
    using Stage = SessionParse::Stage;
    if (scan.parse.stage == Stage::IllegalLogin)
        session.result = LoggedSession::IllegalLogin;
    else if (scan.parse.stage != Stage::Done)
        session.result = LoggedSession::NoLogoff;
    scan.open = false;
}

}  // namespace

void startSessionScan(SessionScan& scan, std::uint64_t size, std::int16_t node,
                      std::int32_t creditDivisor, std::size_t first, std::size_t end) {
    scan.node = node;
    scan.creditDivisor = creditDivisor;
    // A log of 1000 bytes has 15 whole records and skips the first 40 bytes, which keeps the
    // records aligned to the log's end.
    scan.skipped = size % kLogRecordSize;
    scan.end = end;
    scan.next = first;
    scan.open = false;
    scan.done = false;
    scan.closedAtOpening = false;
}

ScanStep scanSessionRecords(SessionScan& scan, const unsigned char* records, std::size_t count,
                            std::size_t* taken) {
    using Stage = SessionParse::Stage;
    *taken = 0;
    if (scan.done) return ScanStep::Done;
    // The separator that closed the session handed out opens the next one.
    if (scan.closedAtOpening) {
        scan.closedAtOpening = false;
        openSession(scan, scan.opening);
    }
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* record = records + i * kLogRecordSize;
        const std::size_t number = scan.next + i;
        // The first byte alone rules out nearly every line.
        if (record[0] == '*' && isSeparatorLine(reinterpret_cast<const char*>(record))) {
            // A run reads a session only once a separator closes it, and
            // only one with a record between its separators.
            const bool closes = scan.open && number > scan.opening + 1;
            // Must come before scan.opening is overwritten below, as logEnd is worked out from the
            // old value.
            if (closes) closeSession(scan);
            scan.done = number >= scan.end;
            // Separators at records 4 and 5 close nothing; the session is opened afresh at 5.
            if (!scan.done && !closes) openSession(scan, number);
            if (closes || scan.done) {
                // Opening is put off to the next call because openSession would wipe the session
                // being handed out.
                scan.closedAtOpening = closes && !scan.done;
                scan.opening = number;
                *taken = i + 1;
                scan.next = number + 1;
                return closes ? ScanStep::SessionClosed : ScanStep::Done;
            }
            continue;
        }
        if (!scan.open) {
            if (number < scan.end) continue;
            scan.done = true;
            *taken = i;
            scan.next = number;
            return ScanStep::Done;
        }
        // After a logoff or a rejected login line the remaining records are passed over until a
        // separator closes the session.
        if (scan.parse.stage == Stage::BeforeLogin || scan.parse.stage == Stage::Events)
            scan.parsed +=
                parseSessionRecords(scan.parse, scan.session.state, record, 1, scan.lines);
    }
    *taken = count;
    scan.next += count;
    return ScanStep::MoreRecords;
}

std::vector<LogSession> logSessions(const unsigned char* log, std::size_t size, std::int16_t node,
                                    std::int32_t creditDivisor) {
    const std::size_t count = size / kLogRecordSize;
    SessionScan scan;
    startSessionScan(scan, size, node, creditDivisor, 0, count);
    const unsigned char* records = log + scan.skipped;
    std::vector<LogSession> sessions;
    std::size_t at = 0;
    while (at < count) {
        std::size_t taken = 0;
        ScanStep step = scanSessionRecords(scan, records + at * kLogRecordSize, count - at, &taken);
        at += taken;
        // With end equal to count no separator ends the scan early; it stops when the records run
        // out, and a session still open then is dropped.
        if (step != ScanStep::SessionClosed) break;
        sessions.push_back(scan.session);
    }
    return sessions;
}
