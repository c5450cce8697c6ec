#include "viewer/view_terminal.h"

#include <algorithm>
#include <array>

#include "viewer/call_text.h"
#include "viewer/cp437.h"

namespace {

std::string shownDate(const char date[kStatsDateSize]) {
    std::string text = statsDateText(date);
    return text.empty() ? "-" : cp437ToTerminal(text);
}

std::string callSummary(const StoredCall& call) {
    const CallRecord& r = call.record;
    return callDateText(r.startDate) + " " + callTimeText(r.startTime) + "  node " +
           std::to_string(r.node) + "  " + cp437ToTerminal(r.user);
}

void appendRing(std::string& out, const StatsFile& file) {
    const StatsHeader& h = file.head.header;
    out += formatText("Statistics file %s\n", cp437ToTerminal(file.name).c_str());
    out += formatText("Ring: %zu call%s stored in %d slots (oldest slot %d, current slot %d)\n",
                      file.calls.size(), file.calls.size() == 1 ? "" : "s", h.lastSlot + 1,
                      h.oldest, h.current);
    if (!file.calls.empty()) {
        out += "  Oldest: " + callSummary(file.calls.front()) + "\n";
        out += "  Newest: " + callSummary(file.calls.back()) + "\n";
    }
}

void appendTotals(std::string& out, const StatsHead& head) {
    const DayTotals* blocks[4] = {&head.callerTotals, &head.mailTotals, &head.prevCallerTotals,
                                  &head.prevMailTotals};
    out += formatText("\n%-18s%26s%26s\n", "Day totals", "----- Current day ------",
                      "----- Previous day -----");
    out += "                        Callers          Mail        Callers          Mail\n";
    out += formatText("%-18s", "Date");
    for (const DayTotals* b : blocks) out += formatText("%13s", shownDate(b->date).c_str());
    out += "\n";
    const struct {
        const char* label;
        std::int32_t DayTotals::*field;
    } rows[] = {
        {"Calls", &DayTotals::calls},           {"Downloads", &DayTotals::downloads},
        {"Download bytes", &DayTotals::downloadBytes}, {"Uploads", &DayTotals::uploads},
        {"Upload bytes", &DayTotals::uploadBytes},     {"Messages", &DayTotals::messages},
    };
    for (const auto& row : rows) {
        out += formatText("%-18s", row.label);
        for (const DayTotals* b : blocks) out += formatText("%13d", b->*row.field);
        out += "\n";
    }
}

void appendHolders(std::string& out, const StatsHead& head) {
    out += formatText("\n%-18s%13s  %-10s  %13s\n", "Best days", "Callers", "", "Mail");
    const struct {
        const char* label;
        BestDay RecordHolders::*entry;
    } rows[] = {
        {"Calls", &RecordHolders::calls},           {"Downloads", &RecordHolders::downloads},
        {"Download bytes", &RecordHolders::downloadBytes}, {"Uploads", &RecordHolders::uploads},
        {"Upload bytes", &RecordHolders::uploadBytes},     {"Messages", &RecordHolders::messages},
    };
    for (const auto& row : rows) {
        const BestDay& caller = head.callerHolders.*row.entry;
        const BestDay& mail = head.mailHolders.*row.entry;
        out += formatText("%-18s%13d  %-10s  %13d  %s\n", row.label, caller.value,
                          shownDate(caller.date).c_str(), mail.value, shownDate(mail.date).c_str());
    }
}

void appendCalls(std::string& out, const StatsFile& file, int last) {
    std::size_t shown = std::min(file.calls.size(), static_cast<std::size_t>(last));
    out += formatText("\nLast %zu call%s, newest first\n", shown, shown == 1 ? "" : "s");
    if (shown == 0) return;
    out += "Date     Time  Node User                      Location                    Rate\n";
    out += "               Files  Sent bytes  Files  Recv bytes  Msgs  Ended\n";
    for (std::size_t i = 0; i < shown; ++i) {
        const CallRecord& r = file.calls[file.calls.size() - 1 - i].record;
        out += formatText("%-8s %5s %4d %s %s %6d\n", callDateText(r.startDate).c_str(),
                          callTimeText(r.startTime).c_str(), r.node,
                          cp437ToTerminal(fitField(r.user, 25)).c_str(),
                          cp437ToTerminal(fitField(r.location, 25)).c_str(), r.connectRate);
        out += formatText("               %5d %11d  %5d %11d  %4d  %s%s\n", r.downloads,
                          r.downloadBytes, r.uploads, r.uploadBytes, r.messages,
                          disconnectText(r.disconnect).c_str(), r.type == Caller ? "" : " (mail)");
    }
}

}  // namespace

std::string renderOverview(const StatsFile& file, int last) {
    std::string out;
    appendRing(out, file);
    appendTotals(out, file.head);
    appendHolders(out, file.head);
    appendCalls(out, file, last);
    return out;
}

std::string renderHours(const StatsFile& file) {
    std::array<std::size_t, 24> perHour{};
    std::size_t otherTimes = 0;
    for (const StoredCall& call : file.calls) {
        std::int32_t t = call.record.startTime;
        if (t >= 0 && t < 24 * 60) ++perHour[static_cast<std::size_t>(t / 60)];
        else ++otherTimes;
    }
    std::size_t most = *std::max_element(perHour.begin(), perHour.end());
    constexpr std::size_t kBarWidth = 60;
    std::string out = formatText("Stored calls by hour of the day (%zu call%s)\n", file.calls.size(),
                                 file.calls.size() == 1 ? "" : "s");
    for (std::size_t hour = 0; hour < 24; ++hour) {
        // Round up, so that an hour with any call shows at least one mark.
        std::size_t bar = most == 0 ? 0 : (perHour[hour] * kBarWidth + most - 1) / most;
        out += formatText("%02zu %s%s %zu\n", hour, std::string(bar, '#').c_str(),
                          std::string(kBarWidth - bar, ' ').c_str(), perHour[hour]);
    }
    if (otherTimes > 0) out += formatText("Start time outside the day: %zu\n", otherTimes);
    return out;
}
