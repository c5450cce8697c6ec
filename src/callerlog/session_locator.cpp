#include "callerlog/session_locator.h"

#include <cstdint>
#include <vector>

#include "callerlog/event_lines.h"
#include "callerlog/log_line.h"
#include "callerlog/session_lines.h"
#include "platform/dos.h"

namespace {

// The last records are read 64 at a time: one read of 4 KB holds a whole
// session of a caller, where a read per record cost three system calls.
constexpr std::size_t kBlockRecords = 64;

// The log's last whole records, the last of them ending at the end of the
// file as the scan found it.
struct LogTail {
    std::vector<unsigned char> bytes;
    ULONG end = 0;            // the end of the file, in 32 bits
    std::size_t opening = 0;  // index of the opening separator line
    std::size_t toEnd = 0;    // bytes from the file position to that end
    std::size_t records() const { return bytes.size() / kLogRecordSize; }
};

// Reads blocks backwards from the end until they hold the second separator
// line from the end.  Positions move only by relative steps, so a log past
// 4 GB is read at its real end.  The file position is left just past the
// earliest block read.  Null, or the failure's message.
const char* readTail(HFILE log, LogTail& tail) {
    ULONG position = 0;  // the file position, in 32 bits
    if (seekToOpenedEnd(log, &position) != NO_ERROR) return "EOF Error\n";
    tail.end = position;
    std::size_t lastBlock = 0;  // bytes of the block read last; the position is past it
    for (;;) {
        std::size_t block = kBlockRecords * kLogRecordSize;
        APIRET rc =
            DosSetFilePtr(log, -static_cast<LONG>(lastBlock + block), FILE_CURRENT, &position);
        if (rc == ERROR_NEGATIVE_SEEK) {
            // Less than a block lies before it: the position is then below
            // two blocks, so its 32 bits are the whole of it.
            block = (position - lastBlock) / kLogRecordSize * kLogRecordSize;
            if (block == 0) return "Seek error\n";  // the start reached before the second separator
            rc = DosSetFilePtr(log, -static_cast<LONG>(lastBlock + block), FILE_CURRENT, &position);
        }
        if (rc != NO_ERROR) return "Seek error\n";
        std::vector<unsigned char> bytes(block);
        ULONG actual = 0;
        if (DosRead(log, bytes.data(), static_cast<ULONG>(block), &actual) != NO_ERROR ||
            actual != block)
            return "Read Error\n";
        position += actual;
        lastBlock = block;
        tail.bytes.insert(tail.bytes.begin(), bytes.begin(), bytes.end());
        tail.opening = findOpeningSeparator(tail.bytes.data(), tail.records());
        if (tail.opening < tail.records()) {
            tail.toEnd = tail.bytes.size() - lastBlock;
            return nullptr;
        }
    }
}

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
    if (const char* message = readTail(log, tail)) return fail(log, read, message);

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
