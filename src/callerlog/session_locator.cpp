#include "callerlog/session_locator.h"

#include <cstdint>
#include <vector>

#include "callerlog/event_lines.h"
#include "callerlog/log_line.h"
#include "callerlog/log_tail.h"
#include "callerlog/session_lines.h"
#include "platform/dos.h"

namespace {

SessionRead fail(HFILE log, SessionRead& read, const char* message) {
    read.text += message;
    read.outcome = SessionResult::Failed;
    DosClose(log);
    return read;
}

}  // namespace

SessionRead readSession(RunState& state, const std::string& callerLogName) {
    SessionRead read{SessionResult::Failed, {}};
    HFILE log = 0;
    ULONG action = 0;
    if (DosOpen(callerLogName.c_str(), &log, &action, 0, FILE_NORMAL,
                OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                OPEN_SHARE_DENYNONE | OPEN_ACCESS_READONLY, nullptr) != NO_ERROR) {
        read.text = "Can't open callerlog: " + callerLogName + "\n";
        return read;
    }

    LogTail tail;
    if (const char* message = readLogTail(log, tail, 2)) return fail(log, read, message);

    const std::size_t first = tail.opening + 1;
    const std::size_t after = tail.records() - first;  // records from logStart to the end
    state.record.logStart = tail.end - static_cast<ULONG>(after * kLogRecordSize);

    SessionParse parse;
    std::size_t used = parseSessionRecords(parse, state, tail.bytes.data() + first * kLogRecordSize,
                                           after, read.text);
    using Stage = SessionParse::Stage;
    if (parse.stage == Stage::BeforeLogin || parse.stage == Stage::Events) {
        // The session runs on past the end the scan found, into what the node
        // has written since: read on record by record.
        ULONG position = 0;
        DosSetFilePtr(log, static_cast<LONG>(tail.toEnd), FILE_CURRENT, &position);
        while (parse.stage == Stage::BeforeLogin || parse.stage == Stage::Events) {
            unsigned char record[kLogRecordSize];
            ULONG actual = 0;
            if (DosRead(log, record, kLogRecordSize, &actual) != NO_ERROR)
                return fail(log, read, "Unexspected read error\n");
            if (actual != kLogRecordSize)
                return fail(log, read, "Caller log ends before the logoff line\n");
            parseSessionRecords(parse, state, record, 1, read.text);
        }
        DosSetFilePtr(log, 0, FILE_CURRENT, &position);
        state.record.logEnd = position;
    } else {
        state.record.logEnd = tail.end - static_cast<ULONG>((after - used) * kLogRecordSize);
    }
    DosClose(log);
    if (parse.stage == Stage::IllegalLogin) {
        read.outcome = SessionResult::IllegalLogin;
        return read;
    }

    for (const TransferFile& transfer : parse.transfers) {
        FILESTATUS3 info;
        if (DosQueryPathInfo(transfer.path.c_str(), FIL_STANDARD, &info, sizeof info) == NO_ERROR)
            countTransfer(state.record, transfer.received, static_cast<std::int32_t>(info.cbFile));
    }
    read.outcome = SessionResult::Read;
    return read;
}
