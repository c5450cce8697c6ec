// Every session of a whole caller log, read whole and read in parts side by
// side, in pieces of every size: the parts give the log's sessions exactly
// once, in log order, with the same records, offsets and transfers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "callerlog/log_line.h"
#include "callerlog/log_sessions.h"
#include "record/call_record.h"
#include "support/test_util.h"

namespace {

// A log as the board leaves it, and worse: a leading remainder, lines
// before the first separator, separators side by side, a rejected login, a
// session cut short, a mail session's transfer, a long session, and one
// that no separator closes yet.
std::string oddLog() {
    // Indexes in this list are the record numbers the expected table below uses, counted from 0:
    // the separators stand at 1, 5, 6, 8, 11, 16 and, after the long session, at 169 and 172.
    // Inserting or removing a line shifts every later number.
    std::vector<std::string> lines = {"left over from before the first separator",
                                      "*",
                                      "01-05-24 (10:00) (1) FIRST USER (9600) --- ANYTOWN",
                                      "      Message Left: to ALL",
                                      "01-05-24 (10:20) FIRST USER Off Normally",
                                      "*",
                                      "*",
                                      "01-05-24 (11:00) (1) NO BRACKETS",
                                      "*",
                                      "01-05-24 (11:30) (1) NO LOGOFF (9600) --- ANYTOWN",
                                      "      Message Left: to ALL",
                                      "*",
                                      "01-05-24 (12:00)  Beginning mail run with HUB",
                                      "           C:\\IN\\MAIL.ZIP received.",
                                      "01-05-24 (12:05) MAIL Off Normally",
                                      "          a line after the logoff line",
                                      "*",
                                      "01-05-24 (13:00) (1) LONG USER (9600) --- ANYTOWN"};
    // With its login and logoff lines this session fills 152 records, 17 to 168, so it spans
    // several parts even at 64 records a part.
    for (int i = 0; i < 150; ++i) lines.push_back("      Message Left: to ALL");
    lines.push_back("01-05-24 (15:00) LONG USER Off Normally");
    lines.push_back("*");
    lines.push_back("01-05-24 (16:00) (1) LAST USER (9600) --- ANYTOWN");
    lines.push_back("01-05-24 (16:10) LAST USER Off Normally");
    lines.push_back("*");
    lines.push_back("01-05-24 (17:00) (1) STILL ON (9600) --- ANYTOWN");
    // The 9 bytes in front make the size no multiple of the record size, so record 0 begins at
    // byte 9.
    return "remainder" + tb::callerLog(lines);
}

// Comparing the encoded bytes checks every field the encoding holds in one go. The explicit length
// keeps zero bytes, which would otherwise end the string early.
std::string recordBytes(const LogSession& session) {
    unsigned char out[kCallRecordSize];
    encodeCallRecord(session.state.record, out);
    return std::string(reinterpret_cast<const char*>(out), kCallRecordSize);
}

void expectSame(const std::vector<LogSession>& whole, const std::vector<LogSession>& parts) {
    // A differing count ends this helper here, before the loop could index past the shorter
    // vector. It returns only from the helper, so the caller goes on with its next sizes.
    ASSERT_EQ(whole.size(), parts.size());
    for (std::size_t i = 0; i < whole.size(); ++i) {
        SCOPED_TRACE("session " + std::to_string(i));
        EXPECT_EQ(whole[i].result, parts[i].result);
        EXPECT_EQ(recordBytes(whole[i]), recordBytes(parts[i]));
        // The transfers lie outside the record, so its bytes say nothing about them.
        ASSERT_EQ(whole[i].transfers.size(), parts[i].transfers.size());
        for (std::size_t t = 0; t < whole[i].transfers.size(); ++t)
            EXPECT_EQ(whole[i].transfers[t].path, parts[i].transfers[t].path);
    }
}

// The log's parts of partRecords records, each handed its records in
// pieces of pieceRecords, the sessions of all parts one after the other.
std::vector<LogSession> readInParts(const std::string& log, std::size_t partRecords,
                                    std::size_t pieceRecords) {
    // Both sizes must be above zero, or the loops below would not advance.
    const auto* bytes = reinterpret_cast<const unsigned char*>(log.data());
    const std::size_t count = log.size() / kLogRecordSize;
    // The remainder lies before the records, not after them, so it is skipped at the front.
    const unsigned char* records = bytes + log.size() % kLogRecordSize;
    std::vector<LogSession> sessions;
    for (std::size_t first = 0; first < count; first += partRecords) {
        SessionScan scan;
        // The scan gets the full log size, remainder included, since the offsets it records count
        // from the start of the file. The minimum trims the last part: 174 records in parts of 17
        // leave 170 to 173 for it.
        startSessionScan(scan, log.size(), 3, 1, first, std::min(first + partRecords, count));
        bool done = false;
        // Feeding runs on past the part's own end until the scan reports Done, because a session
        // may close in a later part. In parts of 64, the long session opens in the first part and
        // its closing separator, record 169, is in the third.
        for (std::size_t at = first; at < count && !done;) {
            const std::size_t piece = std::min(pieceRecords, count - at);
            // One call may take only some of the piece, for instance when a session closes in the
            // middle of it, so the rest is offered again from the first record not yet taken.
            for (std::size_t used = 0; used < piece && !done;) {
                std::size_t taken = 0;
                ScanStep step = scanSessionRecords(scan, records + (at + used) * kLogRecordSize,
                                                   piece - used, &taken);
                used += taken;
                done = step == ScanStep::Done;
                // The session is copied out at once, as the same scan then goes on to the next
                // one.
                if (step == ScanStep::SessionClosed) sessions.push_back(scan.session);
            }
            at += piece;
        }
    }
    return sessions;
}

TEST(CallerLogSessions, TheWholeLogSessionBySession) {
    const std::string log = oddLog();
    const auto* bytes = reinterpret_cast<const unsigned char*>(log.data());
    std::vector<LogSession> sessions = logSessions(bytes, log.size(), 3, 1);
    // Eight separators leave seven gaps, but the one between records 5 and 6 is empty and gives no
    // session. The loop below relies on this count.
    ASSERT_EQ(6u, sessions.size());
    const std::uint32_t skipped = 9;  // "remainder"
    struct Expected {
        LoggedSession result;
        std::uint32_t firstRecord, records;  // after the opening separator
        const char* user;
    };
    // For the first row, logStart is 9 + 2 * 64 = 137 and logEnd is 9 + 5 * 64 = 329. The mail
    // session counts 3 records, not 4, because its end is set by the logoff line and not by the
    // separator. Without a logoff line the end is the closing separator.
    const Expected expected[] = {
        {LoggedSession::Read, 2, 3, "FIRST USER"},    {LoggedSession::IllegalLogin, 7, 1, ""},
        {LoggedSession::NoLogoff, 9, 2, "NO LOGOFF"}, {LoggedSession::Read, 12, 3, ""},
        {LoggedSession::Read, 17, 152, "LONG USER"},  {LoggedSession::Read, 170, 2, "LAST USER"},
    };
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE("session " + std::to_string(i));
        const CallRecord& r = sessions[i].state.record;
        EXPECT_EQ(expected[i].result, sessions[i].result);
        EXPECT_EQ(3, r.node);
        EXPECT_EQ(skipped + expected[i].firstRecord * kLogRecordSize, r.logStart);
        EXPECT_EQ(skipped + (expected[i].firstRecord + expected[i].records) * kLogRecordSize,
                  r.logEnd);
        // The names in the rejected, unfinished and mail rows are therefore not compared.
        if (expected[i].result == LoggedSession::Read && r.type == Caller) {
            EXPECT_STREQ(expected[i].user, r.user);
        }
    }
    EXPECT_EQ(150, sessions[4].state.record.messages);
    ASSERT_EQ(1u, sessions[3].transfers.size());
    EXPECT_EQ("C:\\IN\\MAIL.ZIP", sessions[3].transfers[0].path);
    // No separator closes "STILL ON": a run would not read it either.
}

TEST(CallerLogSessions, PartsAndPiecesOfEverySizeGiveTheSameSessions) {
    const std::string log = oddLog();
    const auto* bytes = reinterpret_cast<const unsigned char*>(log.data());
    const std::vector<LogSession> whole = logSessions(bytes, log.size(), 3, 1);
    const std::size_t count = log.size() / kLogRecordSize;
    // Parts of one record start a scan at every record, also in the middle of a session, where the
    // lines up to the next separator must yield nothing. A part of the full count is a single scan
    // over the whole log.
    for (std::size_t part : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5},
                             std::size_t{17}, std::size_t{64}, count})
        for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}, count}) {
            SCOPED_TRACE("parts of " + std::to_string(part) + " records, pieces of " +
                         std::to_string(piece));
            expectSame(whole, readInParts(log, part, piece));
        }
}

}  // namespace
