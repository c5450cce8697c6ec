// The caller log from arbitrary bytes, parsed as the locator parses the
// records it reads: the opening separator found among them, the session
// parsed from the record after it.  No file is touched (a whole run over the
// bytes, through the platform layer: run_target.cpp).
//
// A log whose size is not a multiple of 64 begins with a remainder that the
// scan never reads; its first byte, taken as a signed number, is the credit
// divisor of this run (0 stands for 1), so that upload credits meet every
// divisor the board configuration can give.
#include <cstring>
#include <string>

#include "callerlog/event_lines.h"
#include "callerlog/log_line.h"
#include "callerlog/session_lines.h"
#include "fuzz_support.h"
#include "record/call_record.h"
#include "record/run_state.h"
#include "targets.h"

namespace fuzz_session {

namespace {

constexpr const char* kTarget = "session";

bool textEnds(const char* field) { return std::memchr(field, '\0', kTextFieldSize) != nullptr; }

void checkSession(const RunState& state, std::size_t size) {
    const CallRecord& r = state.record;
    const std::uint64_t start = r.logStart, end = r.logEnd;
    FUZZ_CHECK(kTarget, start >= kLogRecordSize, "logStart before the first separator could end");
    FUZZ_CHECK(kTarget, start <= end && end <= size, "logEnd outside the log");
    FUZZ_CHECK(kTarget, (size - start) % kLogRecordSize == 0, "logStart not on a record");
    FUZZ_CHECK(kTarget, (end - start) % kLogRecordSize == 0, "logEnd not on a record");
    FUZZ_CHECK(kTarget, end - start >= 2 * kLogRecordSize, "a session without login and logoff");
    FUZZ_CHECK(kTarget, r.type >= Caller && r.type <= MailRun, "type not 1 to 3");
    FUZZ_CHECK(kTarget, r.disconnect >= Normal && r.disconnect <= SlipLink,
               "disconnect not 1 to 4");
    FUZZ_CHECK(kTarget, textEnds(r.user), "user runs past its field");
    FUZZ_CHECK(kTarget, textEnds(r.location), "location runs past its field");

    unsigned char stored[kCallRecordSize];
    encodeCallRecord(r, stored);
    static const unsigned char zeros[kCallRecordSize] = {};
    FUZZ_CHECK(kTarget, std::memcmp(stored + 6, zeros, 2) == 0, "gap at 6 not zero");
    FUZZ_CHECK(kTarget, std::memcmp(stored + 14, zeros, 2) == 0, "gap at 14 not zero");
    FUZZ_CHECK(kTarget, std::memcmp(stored + 114, zeros, 18) == 0, "reserved bytes not zero");
}

}  // namespace

int fuzzOne(const std::uint8_t* data, std::size_t size) {
    RunState state;
    state.creditDivisor = 1;
    if (size % kLogRecordSize != 0 && static_cast<signed char>(data[0]) != 0)
        state.creditDivisor = static_cast<signed char>(data[0]);

    // The whole records, counted from the end as the locator reads them.
    const std::size_t records = size / kLogRecordSize;
    const unsigned char* tail = data + size % kLogRecordSize;
    const std::size_t opening = findOpeningSeparator(tail, records);
    if (opening == records) return 0;
    FUZZ_CHECK(kTarget, opening + 2 <= records, "opening separator is the last record");

    SessionParse parse;
    std::string text;
    const std::size_t first = opening + 1;
    const std::size_t used =
        parseSessionRecords(parse, state, tail + first * kLogRecordSize, records - first, text);
    FUZZ_CHECK(kTarget, used <= records - first, "took more records than it was given");
    if (parse.stage != SessionParse::Stage::Done) {
        FUZZ_CHECK(kTarget,
                   parse.stage == SessionParse::Stage::IllegalLogin || used == records - first,
                   "stopped inside the session");
        return 0;
    }
    // Sizes as the platform could report them, the largest among them.
    for (const TransferFile& transfer : parse.transfers)
        countTransfer(
            state.record, transfer.received,
            transfer.path.size() % 2 ? INT32_MAX : static_cast<std::int32_t>(transfer.path.size()));
    state.record.logStart = static_cast<std::uint32_t>(size - (records - first) * kLogRecordSize);
    state.record.logEnd = static_cast<std::uint32_t>(state.record.logStart + used * kLogRecordSize);
    FUZZ_CHECK(kTarget, text.compare(0, 6, "Line: ") == 0, "no login line shown");
    checkSession(state, size);
    return 0;
}

}  // namespace fuzz_session
