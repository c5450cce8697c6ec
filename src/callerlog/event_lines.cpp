#include "callerlog/event_lines.h"

#include <strings.h>

#include <cstring>

#include "callerlog/log_line.h"
#include "record/decimal.h"
#include "util/coding.h"

namespace {

constexpr int kLastColumnIndex = static_cast<int>(kLogLineColumns) - 1;

// Turns the trailing blanks into zero bytes; gives the column of the last
// character that is not a blank, 0 for a line of blanks only.
int trimTrailingBlanks(char* line) {
    int i = kLastColumnIndex;
    while (i >= 0 && line[i] == ' ') line[i--] = '\0';
    return i + 1;
}

std::int16_t addTo16(std::int16_t counter, std::int32_t amount) {
    return wrapTo16(wrapAdd32(counter, amount));
}

// value / divisor, truncating towards zero; the one quotient that does not
// fit (the most negative value over -1) wraps like every other sum here.
std::int32_t divideCredits(std::int32_t value, std::int32_t divisor) {
    if (divisor == 0) divisor = 1;  // never 0 once the board configuration is read
    if (divisor == -1) return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(value));
    return value / divisor;
}

// "<path> received." and "<path> sent." in mail sessions.  True when the line
// is one of them, counted or not; *transfer names the file when its size counts.
bool parseTransferLine(char* line, int last, Transfer* transfer) {
    if (last < 16 || line[last - 1] != '.') return false;
    bool received = std::memcmp(line + last - 9, "received.", 9) == 0;
    bool sent = !received && std::memcmp(line + last - 5, "sent.", 5) == 0;
    if (!received && !sent) return false;
    // Cut the line just before the word: the path is column 12 up to there.
    line[last - (received ? 10 : 6)] = '\0';
    const char* path = line + 11;
    if (strcasecmp(pathExtension(path), ".PKT") == 0) return true;  // mail packets
    transfer->path = path;
    transfer->received = received;
    return true;
}

// Lines only mail sessions write.  True when the line was one of them.
bool parseMailLine(CallRecord& record, char* line, int last, Transfer* transfer) {
    if (keyAtColumn(line, 12, "Connected to ")) {
        line[46] = '\0';
        fitText(record.user, line + 24, static_cast<int>(std::strlen(line + 24)));
        return true;
    }
    if (keyAtColumn(line, 12, "City: ")) {
        line[44] = '\0';
        fitText(record.location, line + 17, static_cast<int>(std::strlen(line + 17)));
        return true;
    }
    return parseTransferLine(line, last, transfer);
}

// "Batch Dnld: <files> Bytes: <1.234.567> Avg. CPS: ..."
void parseBatchDownload(CallRecord& record, char* line) {
    const char* count = line + 18;
    const char* bytesKey = std::strstr(count, " Bytes:");
    if (!bytesKey) return;
    std::int32_t files = decimalValue(count, static_cast<std::size_t>(bytesKey - count));
    const char* bytesText = bytesKey + 7;
    const char* cpsKey = std::strstr(bytesText, " Avg. CPS:");
    if (!cpsKey) return;
    // The byte figure is written with '.' between groups of digits.
    char digits[kLogRecordSize] = {};
    std::size_t n = 0;
    for (const char* p = bytesText; p < cpsKey; ++p)
        if (*p != '.') digits[n++] = *p;
    record.downloads = addTo16(record.downloads, files);
    record.downloadBytes = wrapAdd32(record.downloadBytes, decimalValue(digits));
}

// "Upload Credits: <n> minutes, <bytes> bytes"
void parseUploadCredits(RunState& state, char* line) {
    char* minutes = std::strstr(line + 18, "minutes, ");
    if (!minutes) return;
    char* number = minutes + 9;
    char* bytesKey = std::strstr(number, " bytes");
    if (!bytesKey) return;
    *bytesKey = '\0';
    std::int32_t credit = divideCredits(decimalValue(number), state.creditDivisor);
    state.record.uploadBytes = wrapAdd32(state.record.uploadBytes, credit);
}

void parseKeywordLine(RunState& state, char* line) {
    CallRecord& record = state.record;
    if (keyAtColumn(line, 7, "Caller Security:")) {
        record.security = wrapTo16(decimalValue(line + 23));
    } else if (keyAtColumn(line, 7, "VORMIX_NUMCALLS: ")) {
        record.numCalls = decimalValue(line + 23);
    } else if (keyAtColumn(line, 7, "PPP INet connection active.")) {
        state.linkType = PppLink;
    } else if (keyAtColumn(line, 7, "Slip INet connection active.")) {
        state.linkType = SlipLink;
    } else if (keyAtColumn(line, 7, "VORMIX_CITY: ")) {
        fitText(record.location, line + 19, static_cast<int>(std::strlen(line + 19)));
    } else if (keyAtColumn(line, 7, "Node CHAT entered at")) {
        record.chat = 1;
    } else if (keyAtColumn(line, 7, "Message Left:")) {
        record.messages = addTo16(record.messages, 1);
    } else if (keyAtColumn(line, 7, "Batch Dnld:")) {
        parseBatchDownload(record, line);
    } else if (keyAtColumn(line, 7, "Upload Credits: ")) {
        parseUploadCredits(state, line);
    } else if (keyAtColumn(line, 7, "(U) ")) {
        if (std::strstr(line + 18, "Completed")) record.uploads = addTo16(record.uploads, 1);
    }
}

}  // namespace

const char* pathExtension(const char* path) {
    const char* name = path;
    if (((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')) &&
        name[1] == ':')
        name += 2;
    for (const char* p = name; *p; ++p)
        if (*p == '\\' || *p == '/') name = p + 1;
    const char* dot = std::strrchr(name, '.');
    return dot ? dot : name + std::strlen(name);
}

Transfer parseEventLine(RunState& state, char* line) {
    Transfer transfer;
    int last = trimTrailingBlanks(line);
    if (last == 0) return transfer;
    if (state.record.type != Caller && parseMailLine(state.record, line, last, &transfer))
        return transfer;
    parseKeywordLine(state, line);
    return transfer;
}

void countTransfer(CallRecord& record, bool received, std::int32_t size) {
    if (received) {
        record.uploads = addTo16(record.uploads, 1);
        record.uploadBytes = wrapAdd32(record.uploadBytes, size);
    } else {
        record.downloads = addTo16(record.downloads, 1);
        record.downloadBytes = wrapAdd32(record.downloadBytes, size);
    }
}
