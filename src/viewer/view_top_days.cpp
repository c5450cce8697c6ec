/*
 * Ranks days or months by the calls that started in them and prints them as a table. One counting
 * pass over the input gives a tally for each period, which topPeriods sorts and cuts to the wanted
 * count; renderTopPeriods then lays out that result. The two public renderers differ just in the
 * months flag, which picks the grouping, the key's meaning and the wording together.
 */
#include "viewer/view_top_days.h"

#include <algorithm>

#include "viewer/call_feed.h"
#include "viewer/call_text.h"
#include "viewer/counted_calls.h"
#include "viewer/date_text.h"
#include "viewer/view_counts.h"
#include "viewer/view_periods.h"

// The flag must match the one the key was made with: as a month, 2026-12 is 2026 * 12 + 11 =
// 24323, which as a day number would name another date.
std::string periodKeyText(std::int64_t key, bool months) {
    return months ? monthName(key) : isoDate(dateOfDay(key));
}

TopPeriods topPeriods(const ViewInput& input, int count, TopBy by, bool months) {
    const SpannedTally<PeriodTally> counted = countCalls(
        input, SpannedTally<PeriodTally>{
                   .calls = {}, .tally = tallyPer(months ? TallyPeriod::Month : TallyPeriod::Day)});
    TopPeriods top{
        .calls = counted.calls, .ranked = {}, .withCalls = 0, .undated = counted.tally.undated};
    for (const auto& [key, t] : counted.tally.per) top.ranked.push_back({key, t});
    // Taken before the cut below, so that the report can say how many periods had calls at all.
    top.withCalls = top.ranked.size();
    // The map is in date order: a stable sort keeps the earlier of equals first.
    std::stable_sort(top.ranked.begin(), top.ranked.end(), [by](const auto& a, const auto& b) {
        return periodRankValue(a.tally, by) > periodRankValue(b.tally, by);
    });
    // The smaller of the two sizes, since resize would otherwise pad a short list with empty
    // periods.
    top.ranked.resize(std::min(top.ranked.size(), static_cast<std::size_t>(count)));
    return top;
}

namespace {

std::string renderTopPeriods(const ViewInput& input, int count, TopBy by, bool months) {
    const TopPeriods top = topPeriods(input, count, by, months);
    const std::size_t shown = top.ranked.size();
    const char* one = months ? "month" : "day";
    std::string out =
        formatText("Top %zu %s%s by %s, ", shown, one, shown == 1 ? "" : "s", rankWords(by)) +
        periodText(top.calls.period) + "\n" + callSourceLine(input);
    out += formatText("%zu %s%s with calls; a call counts in the %s it started\n", top.withCalls,
                      one, top.withCalls == 1 ? "" : "s", one);
    if (shown > 0) {
        out +=
            formatText("%4s %-10s %s  Msgs Online", "Rank", months ? "Month" : "Day", kTallyHeads);
        // The extra heading and the extra column in each row hang on the same test, which keeps
        // them aligned.
        out += by == TopBy::Bytes ? formatText(" %10s\n", "All bytes") : std::string("\n");
        for (std::size_t i = 0; i < shown; ++i) {
            const RankedPeriod& p = top.ranked[i];
            out +=
                formatText("%4zu %-10s %s %5lld %6s", i + 1, periodKeyText(p.key, months).c_str(),
                           tallyColumns(p.tally).c_str(), static_cast<long long>(p.tally.messages),
                           durationText(p.tally.minutes).c_str());
            if (by == TopBy::Bytes)
                out += formatText(" %10s", humanBytes(periodRankValue(p.tally, by)).c_str());
            out += "\n";
        }
    }
    // These calls belong to no row above, so they are told apart instead of being dropped
    // silently.
    if (top.undated.callers + top.undated.mail > 0)
        out += formatText("Calls without a real start date: %lld callers, %lld mail\n",
                          static_cast<long long>(top.undated.callers),
                          static_cast<long long>(top.undated.mail));
    return out;
}

}  // namespace

std::string renderTopDays(const ViewInput& input, int count, TopBy by) {
    return renderTopPeriods(input, count, by, false);
}

std::string renderTopMonths(const ViewInput& input, int count, TopBy by) {
    return renderTopPeriods(input, count, by, true);
}
