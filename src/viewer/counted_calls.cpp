/*
 * Words and figures that the counting views print alike: where the calls come from, a tally's
 * columns, and the value a ranking sorts by. The functions keep no state; they read the view's
 * input or a finished Tally and return text or a number.
 */
#include "viewer/counted_calls.h"

#include "viewer/call_text.h"

std::string callSourceLine(const ViewInput& input) {
    if (input.history && input.history->present)
        return "From the history " + input.history->path + " (" +
               plural(static_cast<std::int64_t>(input.history->held), "call") + " held)" +
               (input.historyAlone ? "; no ring yet.\n" : " and the ring.\n");
    // lastSlot is widened to 64 bits before 1 is added, so the sum cannot overflow a narrower
    // type. A lastSlot of 99 prints 100.
    return "Only the calls in the ring (the last " +
           std::to_string(std::int64_t{input.file.head.header.lastSlot} + 1) +
           ");\ntallyback-stats --history-init keeps every call from now on.\n";
}

std::string ringOnlyLine(const ViewInput& input) {
    return input.history && input.history->present ? "" : callSourceLine(input);
}

// Each head is right-aligned to the widths in tallyColumns (7, 5, 10, 10, 8, 10, one blank
// between), so change both together.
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

std::int64_t periodRankValue(const Tally& t, TopBy by) {
    switch (by) {
    case TopBy::Calls: return t.callers + t.mail;
    case TopBy::Downloads: return t.downloads;
    case TopBy::Uploads: return t.uploads;
    case TopBy::Bytes: return t.downloadBytes + t.uploadBytes;
    case TopBy::Messages: return t.messages;
    case TopBy::Time: return t.minutes;
    }
    // Reached only by a value outside the enumerators above, which then ranks as 0.
    return 0;
}

const char* rankWords(TopBy by) {
    switch (by) {
    case TopBy::Calls: return "calls";
    case TopBy::Downloads: return "downloads";
    case TopBy::Uploads: return "uploads";
    case TopBy::Bytes: return "bytes sent and received";
    case TopBy::Messages: return "messages";
    case TopBy::Time: return "time online";
    }
    return "";
}

// Differs from periodRankValue only for Calls, where mail sessions are left out.
std::int64_t callerRankValue(const Tally& t, TopBy by) {
    return by == TopBy::Calls ? t.callers : periodRankValue(t, by);
}
