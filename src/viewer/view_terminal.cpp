#include "viewer/view_terminal.h"

#include <algorithm>
#include <optional>

#include "viewer/call_feed.h"
#include "viewer/call_text.h"
#include "viewer/counted_calls.h"
#include "viewer/cp437.h"
#include "viewer/date_text.h"
#include "viewer/head_rows.h"
#include "viewer/view_counts.h"
#include "viewer/view_periods.h"

namespace {

std::string callSummary(const StoredCall& call) {
    const CallRecord& r = call.record;
    return callStartText(r) + "  node " + std::to_string(r.node) + "  " + cp437ToTerminal(r.user);
}

// What the overview keeps of the calls as it reads them: the chosen ones'
// time online and the newest of them, and every call's all-time sums.
struct OverviewCount {
    Tally online;
    NewestList shown;
    AllTimeCount all;
    void add(const CountedCall& call, bool chosen) {
        all.add(call);
        if (!chosen) return;
        online.add(call);
        shown.add(*call.record);
    }
    void mergeLater(const OverviewCount& later) {
        online.mergeLater(later.online);
        shown.mergeLater(later.shown);
        all.mergeLater(later.all);
    }
};

void appendRing(std::string& out, const ViewInput& input, const Tally& online) {
    const StatsFile& file = input.file;
    const StatsHeader& h = file.head.header;
    if (input.historyAlone) {
        out += formatText("No statistics file %s yet, viewed %s\n",
                          cp437ToTerminal(file.name).c_str(), isoDate(input.today).c_str());
        out += "Ring: none yet; the first run of tallyback makes it\n";
    } else {
        out += formatText("Statistics file %s, viewed %s\n", cp437ToTerminal(file.name).c_str(),
                          isoDate(input.today).c_str());
        out += formatText("Ring: %zu call%s stored in %d slots (oldest slot %d, current slot %d)\n",
                          file.calls.size(), file.calls.size() == 1 ? "" : "s", h.lastSlot + 1,
                          h.oldest, h.current);
    }
    if (!file.calls.empty()) {
        out += "  Oldest: " + callSummary(file.calls.front()) + "\n";
        out += "  Newest: " + callSummary(file.calls.back()) + "\n";
    }
    if (online.timed > 0)
        out += formatText("  Time online: %s (hours:minutes) in %lld calls, average call %s\n",
                          durationText(online.minutes).c_str(),
                          static_cast<long long>(online.timed), averageCallText(online).c_str());
    // The time online counts the ring's calls alone without a history.
    std::string note = ringOnlyLine(input);
    for (std::size_t at = 0, end; at < note.size(); at = end + 1) {
        end = note.find('\n', at);
        out += "  " + note.substr(at, end + 1 - at);
    }
}

// A current-day block that is not today's, in words: the sysop must not take
// it for today.
void appendStaleNote(std::string& out, const char* label, const DayTotals& totals,
                     const CivilDate& today) {
    // Neither a block without a real date nor one dated today needs a note.
    std::optional<CivilDate> date = storedDate(totals.date);
    if (!date || *date == today) return;
    out += formatText("  %-8s %s\n", label, currentDayNote(*date, today).c_str());
}

void appendTotals(std::string& out, const ViewInput& input) {
    const StatsHead& head = input.file.head;
    // The order is that of the four columns in the headings below: callers and mail of the current
    // day, then of the previous day.
    const DayTotals* blocks[4] = {&head.callerTotals, &head.mailTotals, &head.prevCallerTotals,
                                  &head.prevMailTotals};
    // The label takes 18 places and each figure 13, so a heading of 26 spans the two columns of
    // its day.
    out += formatText("\n%-18s%26s%26s\n", "Day totals", "----- Current day ------",
                      "----- Previous day -----");
    out += "                        Callers          Mail        Callers          Mail\n";
    out += formatText("%-18s", "Date");
    for (const DayTotals* b : blocks) out += formatText("%13s", shownStatsDate(b->date).c_str());
    out += "\n";
    // Built apart from out so that trailing blanks can be trimmed without touching earlier lines.
    // A block without a real date leaves its place blank and so keeps the later columns in line.
    std::string ages = formatText("%-18s", "");
    for (const DayTotals* b : blocks) {
        std::optional<CivilDate> date = storedDate(b->date);
        ages += formatText("%13s", date ? dayAgeText(*date, input.today).c_str() : "");
    }
    while (!ages.empty() && ages.back() == ' ') ages.pop_back();
    out += ages + "\n";
    for (const TotalsRow& row : kTotalsRows) {
        out += formatText("%-18s", row.label);
        for (const DayTotals* b : blocks) {
            std::int32_t value = b->*row.field;
            // The temporary strings behind c_str() live until the end of this whole statement, so
            // the pointers are still valid while formatText reads them.
            out += formatText(
                "%13s", row.isBytes ? humanBytes(value).c_str() : std::to_string(value).c_str());
        }
        out += "\n";
    }
    appendStaleNote(out, "Callers:", head.callerTotals, input.today);
    appendStaleNote(out, "Mail:", head.mailTotals, input.today);
    out +=
        "  The day totals count each session on the day it ended, also those kept out\n"
        "  of the ring; --days counts the stored calls by the day they started.\n";
}

void appendHolders(std::string& out, const StatsHead& head) {
    out += formatText("\n%-18s%13s  %-10s  %13s\n", "Best days", "Callers", "", "Mail");
    // Each row pairs the callers' and the mail record of the same kind, each with its own date.
    // The rows come from the table the web page uses too.
    for (const HoldersRow& row : kHoldersRows) {
        const BestDay& caller = head.callerHolders.*row.entry;
        const BestDay& mail = head.mailHolders.*row.entry;
        auto value = [&](std::int32_t v) {
            return row.isBytes ? humanBytes(v) : std::to_string(v);
        };
        out += formatText("%-18s%13s  %-10s  %13s  %s\n", row.label, value(caller.value).c_str(),
                          shownStatsDate(caller.date).c_str(), value(mail.value).c_str(),
                          shownStatsDate(mail.date).c_str());
    }
}

// "00:27", or "2026-12-26 00:27" for a call that ended on a later day.
std::string shownEnd(const CallRecord& r) {
    if (r.endDate != r.startDate) return callEndText(r);
    return callTimeText(r.endTime);
}

void appendCalls(std::string& out, const std::vector<StoredCall>& shown) {
    out += formatText("\nLast %zu call%s, newest first (in the order they ended)\n", shown.size(),
                      shown.size() == 1 ? "" : "s");
    if (shown.empty()) return;
    // The end is its time of day, with its date when that is another day
    // (a call past midnight); JSON and CSV give its date always.
    out += "Start            End   Node User                      Location\n";
    out += formatText("%12s%-8s %5s %10s %5s %10s %4s %4s  %s\n", "", "Rate", "Sent", "bytes",
                      "Recv", "bytes", "Msgs", "Min", "Ended");
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        const CallRecord& r = it->record;
        std::string line = formatText(
            "%-16s %-5s %4d %s %s", callStartText(r).c_str(), shownEnd(r).c_str(), r.node,
            cp437ToTerminal(fitField(r.user, 25)).c_str(), cp437ToTerminal(r.location).c_str());
        out += line + "\n";
        std::optional<std::int64_t> length = callLength(r);
        out += formatText("%12s%-8d %5d %10s %5d %10s %4d %4s  %s%s\n", "", r.connectRate,
                          r.downloads, humanBytes(r.downloadBytes).c_str(), r.uploads,
                          humanBytes(r.uploadBytes).c_str(), r.messages,
                          length ? std::to_string(*length).c_str() : "-",
                          disconnectText(r.disconnect).c_str(), r.type == Caller ? "" : " (mail)");
    }
}

}  // namespace

std::string shownStatsDate(const char date[kStatsDateSize]) {
    std::string text = statsDateText(date);
    if (text.empty()) return "-";
    std::optional<CivilDate> real = storedDate(date);
    // The quotes mark a text that is no real date, so that it is not read as one.
    return real ? isoDate(*real) : "\"" + cp437ToTerminal(text) + "\"";
}

std::string renderOverview(const ViewInput& input) {
    OverviewCount empty;
    empty.shown.wanted = static_cast<std::size_t>(input.listed);
    const OverviewCount count = countEveryCall(input, empty);
    std::string out;
    appendRing(out, input, count.online);
    // Without a statistics file there are no day totals and no best days.
    if (!input.historyAlone) {
        appendTotals(out, input);
        appendHolders(out, input.file.head);
    }
    appendAllTime(out, input, count.all);
    appendCalls(out, count.shown.calls());
    return out;
}

std::string renderOneline(const ViewInput& input) {
    const StatsHead& head = input.file.head;
    // A current-day block of an earlier day holds nothing of today.
    auto today = [&](const DayTotals& totals) {
        std::optional<CivilDate> date = storedDate(totals.date);
        return date && *date == input.today ? totals : DayTotals{};
    };
    DayTotals callers = today(head.callerTotals);
    DayTotals mail = today(head.mailTotals);
    // The ring's newest call; a history alone's newest without a ring (the
    // history read for it, or only looked at, from its end).
    const std::vector<StoredCall> newestKept =
        newestCalls(input, input.historyAlone ? 1 : 0, nullptr);
    const std::vector<StoredCall>& stored = !input.historyAlone              ? input.file.calls
                                            : input.stream || !input.history ? newestKept
                                                                             : input.history->calls;
    std::string lastCall;
    if (!stored.empty()) {
        std::optional<CallMinute> start = callStart(stored.back().record);
        if (start) lastCall = minuteText(*start, 'T');
    }
    return formatText(
        "1;%s;%d;%d;%lld;%lld;%lld;%lld;%lld;%s\n", isoDate(input.today).c_str(), callers.calls,
        mail.calls, static_cast<long long>(callers.messages) + mail.messages,
        static_cast<long long>(callers.downloads) + mail.downloads,
        static_cast<long long>(callers.downloadBytes) + mail.downloadBytes,
        static_cast<long long>(callers.uploads) + mail.uploads,
        static_cast<long long>(callers.uploadBytes) + mail.uploadBytes, lastCall.c_str());
}
