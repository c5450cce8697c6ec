// The caller log from arbitrary bytes, read as a run reads it: readSession on
// a fresh RunState, through the platform layer, from a file.
//
// A log whose size is not a multiple of 64 begins with a remainder that the
// scan never reads; its first byte, taken as a signed number, is the credit
// divisor of this run (0 stands for 1), so that upload credits meet every
// divisor the board configuration can give.
#include <cstring>
#include <string>

#include "callerlog/log_line.h"
#include "callerlog/session_locator.h"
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
    const std::string log = tbfuzz::targetDir(kTarget) + "/CALLER1";
    tbfuzz::writeBytes(log, data, size);

    RunState state;
    state.creditDivisor = 1;
    if (size % kLogRecordSize != 0 && static_cast<signed char>(data[0]) != 0)
        state.creditDivisor = static_cast<signed char>(data[0]);
    const std::string separator(kLogLineColumns, '*');

    SessionResult result;
    {
        // Mail transfer lines name files whose sizes are asked for; relative
        // names are looked up in the scratch directory.
        tbfuzz::InDirectory here(tbfuzz::targetDir(kTarget));
        tbfuzz::QuietStdout quiet;
        result = readSession(state, log, separator);
    }
    if (result == SessionResult::Read) checkSession(state, size);
    return 0;
}

}  // namespace fuzz_session
