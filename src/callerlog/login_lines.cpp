#include "callerlog/login_lines.h"

#include <cstring>
#include <string>
#include <string_view>

#include "callerlog/log_line.h"
#include "record/decimal.h"

namespace {

constexpr char kIncomingMail[] = "Beginning incoming mail transfer.";
constexpr char kMailRun[] = "Beginning mail run with ";
constexpr char kNewUser[] = "* NEW USER *";
constexpr char kOffNormally[] = "Off Normally";

constexpr int kLastColumnIndex = static_cast<int>(kLogLineColumns) - 1;

// "Line: %s": the line up to its first zero byte, without a line end.
void showLine(std::string& out, const char* line) {
    out += "Line: ";
    out += line;
}

void showLength(std::string& out, int length) {
    out += "Len: ";
    out += std::to_string(length);
    out += '\n';
}

// The caller's own part of the login line: ") NAME (RATE)     LOCATION".
bool parseCallerFields(RunState& state, const char* line, std::string& out) {
    CallRecord& record = state.record;

    int c1 = findInLine(line, 17, ')');
    if (c1 < 0) return false;
    int c2 = findInLine(line, c1 + 2, '(');
    if (c2 < 0) return false;

    // Name from two columns past the ')' to two columns before the '('.  A
    // '(' right where the name would begin leaves it empty.
    int nameLength = c2 - c1 - 3;
    if (nameLength < 0) nameLength = 0;
    showLength(out, nameLength);
    fitText(record.user, line + c1 + 2, nameLength);

    // A rate without its ')' runs to the end of the line and no location follows.
    int c3 = findInLine(line, c2 + 1, ')');
    int rateEnd = c3 >= 0 ? c3 : static_cast<int>(kLogLineColumns);
    int rateLength = rateEnd - c2 - 1;
    showLength(out, rateLength);
    record.connectRate = decimalValue(line + c2 + 1, static_cast<std::size_t>(rateLength));

    // The location starts five columns past the rate's ')' and ends at the
    // last non-blank column.
    int locationLength = 0;
    int locationStart = 0;
    if (c3 >= 0) {
        locationStart = c3 + 6;
        int last = kLastColumnIndex;
        while (last >= 0 && line[last] == ' ') --last;
        if (locationStart <= kLastColumnIndex) locationLength = last - locationStart + 1;
    }
    fitText(record.location, line + (locationLength > 0 ? locationStart : 0), locationLength);

    if (std::strcmp(record.location, kNewUser) == 0) record.newUser = 1;
    return true;
}

}  // namespace

bool parseLoginLine(RunState& state, const char* line, std::string& out) {
    CallRecord& record = state.record;
    showLine(out, line);
    record.startDate = dateNumber(line);
    record.startTime = timeNumber(line);

    if (std::memcmp(line + 18, kIncomingMail, sizeof kIncomingMail - 1) == 0) {
        record.type = IncomingMail;
        return true;
    }
    if (std::memcmp(line + 18, kMailRun, sizeof kMailRun - 1) == 0) {
        record.type = MailRun;
        return true;
    }
    record.type = Caller;
    return parseCallerFields(state, line, out);
}

void parseLogoffLine(RunState& state, const char* line, std::string& out) {
    CallRecord& record = state.record;
    showLine(out, line);
    record.endDate = dateNumber(line);
    record.endTime = timeNumber(line);

    if (record.type != Caller) {
        record.disconnect = Normal;
    } else if (state.linkType != 0) {
        record.disconnect = static_cast<std::uint8_t>(state.linkType);
    } else {
        // Anywhere in columns 1-62, a zero byte among them or not.
        std::string_view columns(line, kLogLineColumns);
        record.disconnect =
            columns.find(kOffNormally) != std::string_view::npos ? Normal : Abnormal;
    }
}
