/*
 * Builds a view's figures as a table of cells instead of text. viewData names the table and
 * switches to one builder, which gets the calls counted, records their period and number, and
 * fills in column names and rows. Cells belong to columns by position alone, so a builder must
 * push them in the order of its column names. Calls that could not be placed are kept as two
 * numbers beside the rows.
 */
#include "viewer/view_data.h"

#include <algorithm>
#include <array>
#include <map>

#include "viewer/call_feed.h"
#include "viewer/call_text.h"
#include "viewer/counted_calls.h"
#include "viewer/date_text.h"
#include "viewer/view_catalogue.h"
#include "viewer/view_counts.h"
#include "viewer/view_online.h"
#include "viewer/view_periods.h"
#include "viewer/view_top_bulletin.h"
#include "viewer/view_top_days.h"

namespace {

DataCell none() { return {}; }

// The sums of a tally, in the order the views show them.
const std::vector<std::string> kTallyColumns = {"callers",        "mail",    "downloads",
                                                "download_bytes", "uploads", "upload_bytes",
                                                "messages",       "minutes"};

// The order must be that of kTallyColumns, which names these eight. timed is not among them, so
// the views that give it push it after this call. The braced list compiles only while the members
// share one type.
void addTally(std::vector<DataCell>& row, const Tally& t) {
    for (std::int64_t n : {t.callers, t.mail, t.downloads, t.downloadBytes, t.uploads,
                           t.uploadBytes, t.messages, t.minutes})
        row.push_back(numberCell(n));
}

void setColumns(DataTable& table, std::vector<std::string> first, bool tally = true) {
    // This replaces the columns, so a view's extra ones, such as timed_calls, are pushed after the
    // call, just as their cells follow addTally.
    table.columns = std::move(first);
    if (tally)
        table.columns.insert(table.columns.end(), kTallyColumns.begin(), kTallyColumns.end());
}

void setUnplaced(DataTable& table, const Tally& t) {
    table.unplacedCallers = t.callers;
    table.unplacedMail = t.mail;
}

template <typename Sums>
void setSpan(DataTable& table, const SpannedTally<Sums>& counted) {
    table.period = counted.calls.period;
    table.calls = counted.calls.count;
}

void hours(DataTable& table, const ViewInput& input) {
    const SpannedTally<HourTally> counted = countCalls(input, SpannedTally<HourTally>{});
    setSpan(table, counted);
    setUnplaced(table, counted.tally.outside);
    setColumns(table, {"hour"});
    // A quiet hour still gets its row of zeros, so there are 24 rows whatever the calls.
    for (std::size_t hour = 0; hour < 24; ++hour) {
        table.rows.push_back({numberCell(static_cast<std::int64_t>(hour))});
        addTally(table.rows.back(), counted.tally.perHour[hour]);
    }
}

// Every day, month or year from the first to the last with calls, quiet
// ones as zero, as the views list them (days only over at most 3700 days).
void periods(DataTable& table, const ViewInput& input, TallyPeriod by) {
    const SpannedTally<PeriodTally> counted =
        countCalls(input, SpannedTally<PeriodTally>{.calls = {}, .tally = tallyPer(by)});
    setSpan(table, counted);
    setUnplaced(table, counted.tally.undated);
    const std::map<std::int64_t, Tally>& per = counted.tally.per;
    setColumns(table, {by == TallyPeriod::Day     ? "day"
                       : by == TallyPeriod::Month ? "month"
                                                  : "year"});
    // The column names are already set, so without dated calls the table has columns and no rows.
    // begin() and rbegin() below need a map that is not empty.
    if (per.empty()) return;
    // Both ends count: days 1 to 3700 are still filled in, days 1 to 3701 are not. Months and
    // years have no such limit.
    const bool everyOne =
        by != TallyPeriod::Day || per.rbegin()->first - per.begin()->first + 1 <= 3700;
    for (std::int64_t key = per.begin()->first; key <= per.rbegin()->first; ++key) {
        auto it = per.find(key);
        if (it == per.end() && !everyOne) {
            // The key is missing and below the last one, so a later key exists. The - 1 makes up
            // for the loop's ++key: with calls on days 10 and 4000, key 11 becomes 3999 and the
            // next row is 4000.
            key = per.upper_bound(key)->first - 1;
            continue;
        }
        table.rows.push_back({by == TallyPeriod::Year
                                  ? numberCell(key)
                                  : textCell(periodKeyText(key, by == TallyPeriod::Month))});
        addTally(table.rows.back(), it == per.end() ? Tally{} : it->second);
    }
}

void nodes(DataTable& table, const ViewInput& input) {
    const SpannedTally<NodeTally> counted = countCalls(input, SpannedTally<NodeTally>{});
    setSpan(table, counted);
    setColumns(table, {"node"});
    table.columns.push_back("timed_calls");
    table.columns.push_back("last_call");
    for (const auto& [node, t] : counted.tally.per) {
        table.rows.push_back({numberCell(node)});
        addTally(table.rows.back(), t);
        table.rows.back().push_back(numberCell(t.timed));
        table.rows.back().push_back(textCell(newestStartText(t)));
    }
}

void top(DataTable& table, const ViewInput& input, const ViewerOptions& options) {
    const SpannedTally<UserTally> counted = countCalls(input, SpannedTally<UserTally>{});
    setSpan(table, counted);
    std::vector<std::pair<std::string, Tally>> ranked = rankedCallers(counted.tally, options.topBy);
    // Without the min, an N above the number of users would make resize add callers with empty
    // names.
    ranked.resize(std::min(ranked.size(), static_cast<std::size_t>(options.top)));
    // The names are written out because this view leaves out mail and calls the callers' count
    // "calls"; addTally would not fit them, so the cells are listed one by one.
    table.columns = {"rank",    "user",         "calls",    "downloads", "download_bytes",
                     "uploads", "upload_bytes", "messages", "minutes",   "last_call"};
    for (std::size_t i = 0; i < ranked.size(); ++i) {
        const auto& [user, t] = ranked[i];
        table.rows.push_back({numberCell(static_cast<std::int64_t>(i + 1)), textCell(user),
                              numberCell(t.callers), numberCell(t.downloads),
                              numberCell(t.downloadBytes), numberCell(t.uploads),
                              numberCell(t.uploadBytes), numberCell(t.messages),
                              numberCell(t.minutes), textCell(newestStartText(t))});
    }
}

void topPeriodRows(DataTable& table, const ViewInput& input, const ViewerOptions& options,
                   bool months) {
    // topPeriods returns the periods already ranked. The rank below is the place in that list, so
    // periods with equal values still get different ranks.
    const TopPeriods best = topPeriods(input, options.top, options.topBy, months);
    table.period = best.calls.period;
    table.calls = best.calls.count;
    setUnplaced(table, best.undated);
    setColumns(table, {"rank", months ? "month" : "day"});
    for (std::size_t i = 0; i < best.ranked.size(); ++i) {
        const RankedPeriod& p = best.ranked[i];
        table.rows.push_back(
            {numberCell(static_cast<std::int64_t>(i + 1)), textCell(periodKeyText(p.key, months))});
        addTally(table.rows.back(), p.tally);
    }
}

constexpr const char* kWeekdays[7] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                      "Friday", "Saturday", "Sunday"};

// 1970-01-01, day 0, was a Thursday; Monday is 0 here.
std::size_t weekdayOf(std::int64_t day) {
    // Adding 3 turns day 0 into 3, Thursday. The % keeps the sign of its left side, so days before
    // 1970 can need the + 7: day -4 gives -1, then 6, a Sunday.
    std::int64_t w = (day + 3) % 7;
    return static_cast<std::size_t>(w < 0 ? w + 7 : w);
}

void weekdays(DataTable& table, const ViewInput& input) {
    const SpannedTally<PeriodTally> counted = countCalls(
        input, SpannedTally<PeriodTally>{.calls = {}, .tally = tallyPer(TallyPeriod::Day)});
    setSpan(table, counted);
    const std::map<std::int64_t, Tally>& perDay = counted.tally.per;
    setUnplaced(table, counted.tally.undated);
    setColumns(table, {"weekday", "days"});
    table.columns.push_back("timed_calls");
    if (perDay.empty()) return;
    std::int64_t occurs[7] = {};
    // Quiet days count too, so that a weekday's sums can be set against how often it occurred.
    // From a Monday to the next Monday, Monday occurs 2 times and the others once.
    for (std::int64_t day = perDay.begin()->first; day <= perDay.rbegin()->first; ++day)
        ++occurs[weekdayOf(day)];
    Tally perWeekday[7];
    for (const auto& [day, t] : perDay) perWeekday[weekdayOf(day)].merge(t);
    for (std::size_t w = 0; w < 7; ++w) {
        table.rows.push_back({textCell(kWeekdays[w]), numberCell(occurs[w])});
        addTally(table.rows.back(), perWeekday[w]);
        table.rows.back().push_back(numberCell(perWeekday[w].timed));
    }
}

// The lowest, the median (the lower middle of an even count) and the
// highest connect rate, as --sessions shows them; none without callers.
std::array<DataCell, 3> rateCells(const RateCounts& rates) {
    std::array<DataCell, 3> cells = {none(), none(), none()};
    for (std::size_t which = 0; which < 3; ++which)
        if (std::optional<std::int32_t> rate = rates.at(which)) cells[which] = numberCell(*rate);
    return cells;
}

void sessions(DataTable& table, const ViewInput& input) {
    const SpannedTally<SessionTally> counted = countCalls(input, SpannedTally<SessionTally>{});
    setSpan(table, counted);
    setUnplaced(table, counted.tally.undated);
    table.columns = {"day",         "callers",     "new_users",   "carrier_lost",
                     "lowest_rate", "median_rate", "highest_rate"};
    // Only days in the map get a row; gaps are not filled with zeros as in periods().
    for (const auto& [day, d] : counted.tally.per) {
        const Tally& t = d.tally;
        std::array<DataCell, 3> r = rateCells(d.rates);
        table.rows.push_back({textCell(isoDate(dateOfDay(day))), numberCell(t.callers),
                              numberCell(t.newUsers), numberCell(t.carrierLost), r[0], r[1], r[2]});
    }
}

}  // namespace

DataTable viewData(const ViewInput& input, const ViewerOptions& options) {
    DataTable table;
    // The option's name without its dashes, such as "top-days". The overview's row holds null
    // here, so the view passed in must be one with an option.
    table.view = viewRow(options.view).option;
    switch (options.view) {
    case StatsView::Hours: hours(table, input); break;
    case StatsView::Days: periods(table, input, TallyPeriod::Day); break;
    case StatsView::Months: periods(table, input, TallyPeriod::Month); break;
    case StatsView::Years: periods(table, input, TallyPeriod::Year); break;
    case StatsView::Nodes: nodes(table, input); break;
    case StatsView::Top: top(table, input, options); break;
    case StatsView::TopDays: topPeriodRows(table, input, options, false); break;
    case StatsView::TopMonths: topPeriodRows(table, input, options, true); break;
    case StatsView::Weekdays: weekdays(table, input); break;
    case StatsView::Sessions: sessions(table, input); break;
    case StatsView::Online: onlineData(table, input, options.filter); break;
    // Other views get a table with a name but no columns or rows.
    default: break;
    }
    // Read after the count: a history found unreadable part way is the ring's.
    table.fromHistory = input.history && input.history->present;
    return table;
}
