#include "viewer/view_top_bulletin.h"

#include <algorithm>

#include "viewer/bulletin_line.h"
#include "viewer/call_feed.h"
#include "viewer/call_text.h"
#include "viewer/counted_calls.h"
#include "viewer/view_bulletin.h"
#include "viewer/view_counts.h"
#include "viewer/view_top_days.h"

namespace {

// The last-callers bulletin's colours: @X, background and foreground.
constexpr const char* kRankColor = "0A";
constexpr const char* kValueColor = "0E";

const char* rankHead(TopBy by) {
    switch (by) {
    case TopBy::Calls: return nullptr;  // the calls column shows it
    case TopBy::Downloads: return "Downloads";
    case TopBy::Uploads: return "Uploads";
    case TopBy::Bytes: return "Bytes";
    case TopBy::Messages: return "Messages";
    case TopBy::Time: return "Online";
    }
    return nullptr;
}

std::string centred(const std::string& text, std::size_t width) {
    return std::string((width - std::min(width, text.size())) / 2, ' ') + text;
}

}  // namespace

std::vector<std::pair<std::string, Tally>> rankedCallers(const UserTally& users, TopBy by) {
    std::vector<std::pair<std::string, Tally>> ranked = userTallies(users);
    std::sort(ranked.begin(), ranked.end(), [by](const auto& a, const auto& b) {
        std::int64_t x = callerRankValue(a.second, by), y = callerRankValue(b.second, by);
        return x != y ? x > y : a.first < b.first;
    });
    return ranked;
}

std::string callerRankText(const Tally& t, TopBy by) {
    if (by == TopBy::Bytes) return humanBytes(callerRankValue(t, by));
    if (by == TopBy::Time) return durationText(t.minutes);
    return std::to_string(callerRankValue(t, by));
}

std::string renderTopBulletin(const ViewInput& input, const ViewerOptions& options) {
    const SpannedTally<UserTally> counted = countCalls(input, SpannedTally<UserTally>{});
    std::vector<std::pair<std::string, Tally>> ranked = rankedCallers(counted.tally, options.topBy);
    ranked.resize(std::min(ranked.size(), static_cast<std::size_t>(options.top)));
    const char* extra = rankHead(options.topBy);
    struct Row {
        std::string rank, user, calls, value;
    };
    std::vector<Row> rows;
    for (std::size_t i = 0; i < ranked.size(); ++i) {
        const auto& [user, t] = ranked[i];
        rows.push_back({std::to_string(i + 1), boardSafeText(user), std::to_string(t.callers),
                        extra ? callerRankText(t, options.topBy) : std::string()});
    }
    Row heads{"Rank", "User", "Calls", extra ? extra : ""};
    auto widest = [&](std::string Row::*field) {
        std::size_t w = (heads.*field).size();
        for (const Row& row : rows) w = std::max(w, (row.*field).size());
        return w;
    };
    const std::size_t rank = widest(&Row::rank), user = widest(&Row::user),
                      calls = widest(&Row::calls), value = widest(&Row::value);
    const bool color = options.color;
    auto cells = [&](const Row& r, bool head) {
        std::vector<BulletinCell> out = {
            {head ? kBulletinHeadColor : kRankColor, r.rank, rank, true},
            {head ? kBulletinHeadColor : kBulletinUserColor, r.user, user},
            {head ? kBulletinHeadColor : kValueColor, r.calls, calls, true}};
        if (extra) out.push_back({head ? kBulletinHeadColor : kValueColor, r.value, value, true});
        return out;
    };
    const std::size_t width =
        std::min(kBulletinWidth, rank + user + calls + 2 + (extra ? value + 1 : 0));
    const std::size_t shown = rows.size();
    std::string title = formatText("The top %zu caller%s by %s", shown, shown == 1 ? "" : "s",
                                   rankWords(options.topBy));
    std::string out = bulletinLine({{kBulletinTitleColor, centred(title, width), 0}}, color);
    out += bulletinLine(
        {{kBulletinPlainColor, centred(periodText(counted.calls.period), width), 0}}, color);
    out += bulletinLine({}, false);
    out += bulletinLine(cells(heads, true), color);
    Row rule{std::string(rank, '-'), std::string(user, '-'), std::string(calls, '-'),
             std::string(value, '-')};
    std::vector<BulletinCell> ruleCells = cells(rule, true);
    for (BulletinCell& c : ruleCells) c.color = kBulletinRuleColor;
    out += bulletinLine(ruleCells, color);
    for (const Row& r : rows) out += bulletinLine(cells(r, false), color);
    if (rows.empty()) out += bulletinLine({{kBulletinPlainColor, "No calls yet.", 0}}, color);
    return out;
}
