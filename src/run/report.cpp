/*
 * Builds the closing report as one string and prints nothing itself. Numeric fields go through
 * addLine, which formats each into a small buffer and appends it; the two text fields are appended
 * directly, so their length is not tied to that buffer.
 */
#include "run/report.h"

#include <cstdio>
#include <cstring>

namespace {

// One report line: printf's format and its one value.
template <typename Value>
void addLine(std::string& out, const char* format, Value value) {
    // Must hold the longest label with its number and line break: snprintf cuts a longer line, and
    // the break would be lost first.
    char line[96];
    std::snprintf(line, sizeof line, format, value);
    out += line;
}

}  // namespace

std::string reportText(const CallRecord& r) {
    std::string out;
    addLine(out, "Type %d\n", r.type);
    // The casts match %ld, which reads a long whatever width the field has.
    addLine(out, "Start Date %ld\n", static_cast<long>(r.startDate));
    addLine(out, "Start Time %ld\n", static_cast<long>(r.startTime));
    addLine(out, "End Date %ld\n", static_cast<long>(r.endDate));
    addLine(out, "End Time %ld\n", static_cast<long>(r.endTime));
    // The text up to its zero byte, and never past the field.
    out += "User: " + std::string(r.user, strnlen(r.user, kTextFieldSize)) + "\n";
    out += "Location: " + std::string(r.location, strnlen(r.location, kTextFieldSize)) + "\n";
    addLine(out, "Connect Rate %d\n", r.connectRate);
    addLine(out, "Disconnect: %d\n", r.disconnect);
    addLine(out, "NoShow: %d\n", r.noShow);
    addLine(out, "Security: %d\n", r.security);
    addLine(out, "Uploads: %d\n", r.uploads);
    addLine(out, "Upload Bytes: %d\n", r.uploadBytes);
    addLine(out, "Downloads: %d\n", r.downloads);
    addLine(out, "Download Bytes: %d\n", r.downloadBytes);
    addLine(out, "Chat: %d\n", r.chat);
    addLine(out, "New User: %d\n", r.newUser);
    addLine(out, "Messages written: %d\n", r.messages);
    return out;
}
