#include "callerlog/log_sessions.h"

#include "callerlog/log_line.h"

std::vector<LogSession> logSessions(const unsigned char* log, std::size_t size, std::int16_t node,
                                    std::int32_t creditDivisor) {
    const std::size_t skipped = size % kLogRecordSize;
    const unsigned char* records = log + skipped;
    const std::size_t count = size / kLogRecordSize;
    auto isSeparator = [&](std::size_t i) {
        return isSeparatorLine(reinterpret_cast<const char*>(records + i * kLogRecordSize));
    };
    std::vector<LogSession> sessions;
    std::size_t opening = 0;
    while (opening < count && !isSeparator(opening)) ++opening;
    while (opening < count) {
        std::size_t closing = opening + 1;
        while (closing < count && !isSeparator(closing)) ++closing;
        // A run reads a session only once a separator closes it.
        if (closing >= count) break;
        const std::size_t first = opening + 1;
        if (closing > first) {
            LogSession session;
            session.state.record.node = node;
            session.state.creditDivisor = creditDivisor;
            session.state.record.logStart =
                static_cast<std::uint32_t>(skipped + first * kLogRecordSize);
            SessionParse parse;
            std::string lines;
            std::size_t used = parseSessionRecords(
                parse, session.state, records + first * kLogRecordSize, closing - first, lines);
            session.state.record.logEnd =
                static_cast<std::uint32_t>(skipped + (first + used) * kLogRecordSize);
            session.transfers = parse.transfers;
            using Stage = SessionParse::Stage;
            if (parse.stage == Stage::IllegalLogin)
                session.result = LoggedSession::IllegalLogin;
            else if (parse.stage != Stage::Done)
                session.result = LoggedSession::NoLogoff;
            sessions.push_back(std::move(session));
        }
        opening = closing;
    }
    return sessions;
}
