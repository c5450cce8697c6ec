#include "viewer/view_bulletin.h"

#include <algorithm>

#include "viewer/bulletin_line.h"
#include "viewer/call_feed.h"
#include "viewer/call_text.h"
#include "viewer/cp437.h"
#include "viewer/date_text.h"

namespace {

// Colour codes: @X, then the background and the foreground as hex digits.
constexpr const char* kWhenColor = "07";
constexpr const char* kNodeColor = "0A";
constexpr const char* kPlaceColor = "0B";
constexpr const char* kRateColor = "0E";

struct Row {
    std::string when, node, user, place, rate;
    std::optional<CallMinute> start;  // callStart, for --by-start
};

}  // namespace

std::string boardSafeText(const std::string& bytes) {
    std::string text = bytes;
    for (char& c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for control bytes;
        // unsigned, the CP437 letters among them survive.
        unsigned char byte = static_cast<unsigned char>(c);
        // 0x9B is CSI to an 8-bit terminal: it starts a control sequence.
        if (byte < 0x20 || byte == 0x7F || byte == 0x9B || c == '@') c = '?';
    }
    return text;
}

std::string renderBulletin(const ViewInput& input, const ViewerOptions& options) {
    std::size_t wanted = static_cast<std::size_t>(input.listed);
    std::vector<Row> rows;
    std::vector<StoredCall> shown = newestCalls(input, wanted, &options.filter);
    for (auto call = shown.rbegin(); call != shown.rend(); ++call) {
        const CallRecord& r = call->record;
        rows.push_back({callStartText(r), std::to_string(r.node), boardSafeText(r.user),
                        boardSafeText(r.location),
                        r.type == Caller ? std::to_string(r.connectRate) : "mail", callStart(r)});
    }
    // --by-start: the same callers, the latest start first; calls without a
    // real start keep their place at the end.
    if (options.byStart)
        std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
            return a.start && (!b.start || *a.start > *b.start);
        });
    Row heads{"Date       Time", "Node", "User", "Location", "Rate", std::nullopt};
    Row widths;
    auto widest = [&](std::string Row::*field) {
        std::size_t w = (heads.*field).size();
        for (const Row& row : rows) w = std::max(w, (row.*field).size());
        return w;
    };
    std::size_t when = widest(&Row::when), node = widest(&Row::node), user = widest(&Row::user),
                place = widest(&Row::place), rate = widest(&Row::rate);
    bool oneLine = when + node + user + place + rate + 4 <= kBulletinWidth;
    if (!oneLine && options.compact) {
        // One line per caller whatever the widths: the location gives way
        // first, down to 10 columns, then the user's name.
        std::size_t fixed = when + node + rate + 4;
        place = std::max<std::size_t>(10, kBulletinWidth - std::min(kBulletinWidth, fixed + user));
        user = std::min(user, kBulletinWidth - std::min(kBulletinWidth, fixed + place));
        for (Row& row : rows) {
            row.user = row.user.substr(0, user);
            row.place = row.place.substr(0, place);
        }
        oneLine = true;
    }
    bool color = options.color;

    auto cells = [&](const Row& r, bool head) {
        std::vector<BulletinCell> out = {
            {head ? kBulletinHeadColor : kWhenColor, r.when, when},
            {head ? kBulletinHeadColor : kNodeColor, r.node, node, true},
            {head ? kBulletinHeadColor : kBulletinUserColor, r.user, user},
        };
        if (oneLine) out.push_back({head ? kBulletinHeadColor : kPlaceColor, r.place, place});
        out.push_back({head ? kBulletinHeadColor : kRateColor, r.rate, rate, true});
        return out;
    };
    // The location's own line starts under the user.
    auto placeLine = [&](const Row& r, bool head) {
        return bulletinLine({{kBulletinPlainColor, "", when + node + 1},
                             {head ? kBulletinHeadColor : kPlaceColor, r.place, place}},
                            color);
    };

    std::string out;
    const char* what = options.filter.includeMail ? "call" : "caller";
    std::string title = rows.size() == 1 ? std::string("The last ") + what
                                         : formatText("The last %zu %ss", rows.size(), what);
    std::size_t titleWidth = oneLine ? when + node + user + place + rate + 4 : kBulletinWidth;
    out += bulletinLine(
        {{kBulletinTitleColor,
          std::string((titleWidth - std::min(titleWidth, title.size())) / 2, ' ') + title, 0}},
        color);
    // Two lines a caller: no blank line under the title, so that ten of them
    // still fit a 24-line screen.
    if (oneLine) out += bulletinLine({}, false);
    out += bulletinLine(cells(heads, true), color);
    if (!oneLine) out += placeLine(heads, true);
    Row rule{std::string(when, '-'),  std::string(node, '-'), std::string(user, '-'),
             std::string(place, '-'), std::string(rate, '-'), std::nullopt};
    std::vector<BulletinCell> ruleCells = cells(rule, true);
    for (BulletinCell& c : ruleCells) c.color = kBulletinRuleColor;
    out += bulletinLine(ruleCells, color);
    for (const Row& r : rows) {
        out += bulletinLine(cells(r, false), color);
        if (!oneLine) out += placeLine(r, false);
    }
    if (rows.empty()) out += bulletinLine({{kBulletinPlainColor, "No calls yet.", 0}}, color);
    return out;
}
