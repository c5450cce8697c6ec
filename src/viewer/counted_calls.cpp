#include "viewer/counted_calls.h"

#include "viewer/call_text.h"

CallList countedCalls(const ViewInput& input) {
    return input.last > 0 ? newest(input.calls, static_cast<std::size_t>(input.last)) : input.calls;
}

std::string callSourceLine(const ViewInput& input) {
    if (input.history && input.history->present)
        return "From the history " + input.history->path + " (" +
               plural(static_cast<std::int64_t>(input.history->held), "call") + " held)" +
               (input.historyAlone ? "; no ring yet.\n" : " and the ring.\n");
    return "Only the calls in the ring (the last " +
           std::to_string(std::int64_t{input.file.head.header.lastSlot} + 1) +
           ");\ntallyback-stats --history-init keeps every call from now on.\n";
}

std::string ringOnlyLine(const ViewInput& input) {
    return input.history && input.history->present ? "" : callSourceLine(input);
}

const char* const kTallyHeads = "Callers  Mail  Downloads      Bytes  Uploads      Bytes";

std::string tallyColumns(const Tally& t) {
    return formatText("%7lld %5lld %10lld %10s %8lld %10s", static_cast<long long>(t.callers),
                      static_cast<long long>(t.mail), static_cast<long long>(t.downloads),
                      humanBytes(t.downloadBytes).c_str(), static_cast<long long>(t.uploads),
                      humanBytes(t.uploadBytes).c_str());
}

std::string plural(std::int64_t n, const char* word) {
    return formatText("%lld %s%s", static_cast<long long>(n), word, n == 1 ? "" : "s");
}
