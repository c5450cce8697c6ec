#include "viewer/view_periods.h"

#include <algorithm>
#include <map>

#include "viewer/call_feed.h"
#include "viewer/call_text.h"
#include "viewer/counted_calls.h"
#include "viewer/cp437.h"
#include "viewer/date_text.h"

namespace {

// A year key is the year itself. A month key is split again: 24294 / 12 = 2024 and 24294 % 12 + 1
// = 7 give "2024-07".
std::string periodName(std::int64_t key, bool months) {
    if (!months) return formatText("%lld", static_cast<long long>(key));
    return formatText("%04lld-%02lld", static_cast<long long>(key / 12),
                      static_cast<long long>(key % 12 + 1));
}

std::string renderPeriods(const ViewInput& input, bool months) {
    const TallyPeriod by = months ? TallyPeriod::Month : TallyPeriod::Year;
    const SpannedTally<PeriodTally> count =
        countCalls(input, SpannedTally<PeriodTally>{.calls = {}, .tally = tallyPer(by)});
    const std::optional<CallPeriod>& period = count.calls.period;
    const std::map<std::int64_t, Tally>& per = count.tally.per;
    const Tally& undated = count.tally.undated;
    std::string out = std::string(months ? "Calls per month, " : "Calls per year, ") +
                      periodText(period) + "\n" + callSourceLine(input);
    if (per.empty()) return out + "No calls with a real start date.\n";
    // The busiest period, callers and mail together, sets the scale of the bars below.
    std::int64_t most = 0;
    for (const auto& [key, t] : per) most = std::max(most, t.callers + t.mail);
    out += formatText("%-7s %s  Msgs\n", months ? "Month" : "Year", kTallyHeads);
    Tally total;
    // Every period from the first to the last, quiet ones as zero.
    for (std::int64_t key = per.begin()->first; key <= per.rbegin()->first; ++key) {
        auto it = per.find(key);
        Tally t = it == per.end() ? Tally{} : it->second;
        // Scaled to at most 20 marks and rounded up, so that a period with any call shows at least
        // one. With most at 30, one call gives (20 + 29) / 30 = 1 mark, 30 calls give 20, and none
        // gives 29 / 30 = 0. The test for 0 avoids a division by zero.
        std::size_t bar =
            most == 0 ? 0 : static_cast<std::size_t>(((t.callers + t.mail) * 20 + most - 1) / most);
        // A period without calls has an empty bar, which would leave a blank at the line's end;
        // the loop below trims it.
        std::string line =
            formatText("%-7s %s %5lld %s", periodName(key, months).c_str(), tallyColumns(t).c_str(),
                       static_cast<long long>(t.messages), std::string(bar, '#').c_str());
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
        total.merge(t);
    }
    // The total is merged from the printed rows alone. Calls without a real start date are not in
    // it and get a line of their own.
    out += formatText("%-7s %s %5lld\n", "Total", tallyColumns(total).c_str(),
                      static_cast<long long>(total.messages));
    if (undated.callers + undated.mail > 0)
        out += formatText("Calls without a real start date: %lld callers, %lld mail\n",
                          static_cast<long long>(undated.callers),
                          static_cast<long long>(undated.mail));
    return out;
}

// The one caller's sessions, oldest first: the rule --hide-user applies,
// turned round.
struct UserCalls {
    const NameMatch* name = nullptr;
    std::vector<CallRecord> mine;
    void add(const CountedCall& call) {
        if (call.record->type == Caller && matchesName(*call.record, *name))
            mine.push_back(*call.record);
    }
    void mergeLater(const UserCalls& later) {
        mine.insert(mine.end(), later.mine.begin(), later.mine.end());
    }
};

// Minutes as hours and minutes: 135 gives "2:15" and 5 gives "0:05".
std::string timeText(std::int64_t minutes) {
    return formatText("%lld:%02lld", static_cast<long long>(minutes / 60),
                      static_cast<long long>(minutes % 60));
}

}  // namespace

std::string monthName(std::int64_t month) { return periodName(month, true); }

std::string renderMonths(const ViewInput& input) { return renderPeriods(input, true); }
std::string renderYears(const ViewInput& input) { return renderPeriods(input, false); }

std::string renderUser(const ViewInput& input, const std::string& name) {
    const NameMatch match = nameMatch(name);
    const std::vector<CallRecord> mine =
        countCalls(input, UserCalls{.name = &match, .mine = {}}).mine;
    std::string shownName =
        mine.empty() ? cp437ToTerminal(name) : cp437ToTerminal(mine.back().user);
    std::optional<CallPeriod> period;
    for (const CallRecord& r : mine) widenPeriod(period, r);
    std::string out =
        "Calls of " + shownName + ", " + periodText(period) + "\n" + callSourceLine(input);
    if (mine.empty()) return out + "No calls of this user.\n";
    Tally t;
    for (const CallRecord& r : mine) t.add(r);
    out += plural(t.callers, "call") + ", " + timeText(t.minutes) + " online; " +
           plural(t.downloads, "download") + " (" + humanBytes(t.downloadBytes) + "), " +
           plural(t.uploads, "upload") + " (" + humanBytes(t.uploadBytes) + "), " +
           plural(t.messages, "message") + "\n";
    out += formatText("%-16s  %-16s %4s %9s %10s %7s %10s %4s\n", "Start", "End", "Node",
                      "Downloads", "Bytes", "Uploads", "Bytes", "Msgs");
    for (const CallRecord& r : mine) {
        out += formatText("%-16s  %-16s %4d %9d %10s %7d %10s %4d\n", callStartText(r).c_str(),
                          callEndText(r).c_str(), r.node, r.downloads,
                          humanBytes(r.downloadBytes).c_str(), r.uploads,
                          humanBytes(r.uploadBytes).c_str(), r.messages);
    }
    return out;
}

void AllTimeCount::add(const CountedCall& call) {
    tally.add(call);
    callers.add(call);
    widenPeriod(period, call.start);
}

void AllTimeCount::add(const CountedCall& call, const UserTally::Key& key, std::uint64_t hash) {
    tally.add(call);
    callers.add(key, hash);
    widenPeriod(period, call.start);
}

void AllTimeCount::mergeLater(const AllTimeCount& later) {
    tally.mergeLater(later.tally);
    callers.mergeLater(later.callers);
    if (later.period) {
        widenPeriod(period, later.period->first);
        widenPeriod(period, later.period->last);
    }
}

void appendAllTime(std::string& out, const ViewInput& input, const AllTimeCount& all) {
    if (!input.history || !input.history->present) return;
    const Tally& t = all.tally;
    out +=
        "\nAll time, " + periodText(all.period) + " (the history " + input.history->path + "):\n";
    out += "  " + plural(t.callers, "caller session") + " by " +
           plural(static_cast<std::int64_t>(all.callers.keys.size()), "caller") + ", " +
           plural(t.mail, "mail session") + "\n";
    out += "  " + plural(t.downloads, "download") + " (" + humanBytes(t.downloadBytes) + "), " +
           plural(t.uploads, "upload") + " (" + humanBytes(t.uploadBytes) + "), " +
           plural(t.messages, "message") + "\n";
}
