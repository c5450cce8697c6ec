/*
 * Turns one reading of the board's nodes, input.online, into the on-now report in four forms:
 * terminal text, data table rows, a section of the web page and bulletin lines. Each form first
 * has onlineRows reduce the nodes to rows, then lays those rows out with its own conversion of the
 * text. Nothing is read from disk or from the clock here: every duration is reckoned from
 * input.madeAt. The name of a user to be left out stays in the row, so each form checks the hidden
 * flag before it shows a name.
 */
#include "viewer/view_online.h"

#include <algorithm>
#include <optional>

#include "record/civil_date.h"
#include "viewer/bulletin_line.h"
#include "viewer/call_text.h"
#include "viewer/cp437.h"
#include "viewer/date_text.h"
#include "viewer/html_text.h"
#include "viewer/view_bulletin.h"
#include "viewer/view_counts.h"

namespace {

// One node as the view shows it, its words made once for every form.
struct OnlineRow {
    std::int16_t node = 0;
    NodeNow state = NodeNow::Free;
    bool hidden = false;                  // on now, and a user the view leaves out
    std::string user;                     // CP437; mail sessions: "mail: " and the remote system
    std::string since;                    // its start as shown, for OnNow
    std::optional<CallMinute> start;      // none where the login line's date is not real
    std::optional<std::int64_t> minutes;  // since the start at the view's now; none when ahead
    // Points into input.online->nodes, so a row must not outlive the reading it was made from.
    const NodeOnline* source = nullptr;   // the node as it was read
};

// One fixed word for each state, for the data form's state column; the longer sentences for people
// come from stateText.
const char* stateWord(NodeNow state) {
    switch (state) {
    case NodeNow::OnNow: return "on";
    case NodeNow::Free: return "free";
    case NodeNow::Missing: return "missing";
    case NodeNow::Empty: return "empty";
    case NodeNow::Unreadable: return "unreadable";
    case NodeNow::Damaged: return "damaged";
    }
    return "";
}

std::vector<OnlineRow> onlineRows(const ViewInput& input, const CallerFilter& filter) {
    std::vector<OnlineRow> rows;
    // No reading gives no rows, the same result as a reading that found no node.
    if (!input.online) return rows;
    const CallMinute now = localCallMinute(input.madeAt);
    for (const NodeOnline& node : input.online->nodes) {
        OnlineRow row;
        row.node = node.node;
        row.state = node.now.state;
        row.source = &node;
        if (row.state == NodeNow::OnNow) {
            const CallRecord& r = node.now.record;
            row.hidden = hiddenCaller(r, filter);
            // A session that is not a caller's is labelled mail, with the remote system's name
            // only when the record holds one, so the text never ends in a bare "mail: ".
            row.user = r.type == Caller ? std::string(r.user)
                       : r.user[0]      ? "mail: " + std::string(r.user)
                                        : std::string("mail");
            row.since = callStartText(r);
            row.start = callStart(r);
            // A start at 14:05 seen at 14:05 gives 0 minutes. One at 14:06 leaves minutes unset
            // but keeps start, which is how forText tells a start ahead of now from a date that is
            // not real.
            if (row.start && *row.start <= now) row.minutes = now - *row.start;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Hidden users count too: a node in use is reported as in a call even where its caller is not
// named.
std::size_t inCall(const std::vector<OnlineRow>& rows) {
    return static_cast<std::size_t>(std::count_if(
        rows.begin(), rows.end(), [](const OnlineRow& r) { return r.state == NodeNow::OnNow; }));
}

// "1 of 4 nodes in a call", "no node known".
std::string countText(const std::vector<OnlineRow>& rows) {
    if (rows.empty()) return "no node known";
    // The plural follows the total, not the number in a call: "1 of 1 node", but "1 of 4 nodes".
    return formatText("%zu of %zu node%s in a call", inCall(rows), rows.size(),
                      rows.size() == 1 ? "" : "s");
}

// How long so far: "1:25", or the words for a start the view cannot reckon.
std::string forText(const OnlineRow& row) {
    if (row.minutes) return durationText(*row.minutes);
    return row.start ? "its start is after now" : "-";
}

// What a node that is not in a call shows, for the sysop.
std::string stateText(const NodeOnline& node) {
    // The callers ask only about rows that are not OnNow; that case is listed to keep the switch
    // complete. The log name and the problem come back unconverted, so each form must convert the
    // result for its own output.
    switch (node.now.state) {
    case NodeNow::OnNow:
    case NodeNow::Free: return "free";
    case NodeNow::Missing: return "no caller log: " + node.log + " is missing";
    case NodeNow::Empty: return "caller log " + node.log + " is empty: no call yet";
    case NodeNow::Unreadable:
        return "caller log " + node.log + " cannot be read: " + node.now.problem;
    case NodeNow::Damaged: return "caller log " + node.log + " is damaged: " + node.now.problem;
    }
    return "";
}

constexpr const char* kHiddenText = "(a user left out)";

}  // namespace

std::string renderOnline(const ViewInput& input, const CallerFilter& filter) {
    const std::vector<OnlineRow> rows = onlineRows(input, filter);
    std::string out =
        "On now at " + minuteText(localCallMinute(input.madeAt)) + ": " + countText(rows) + "\n";
    // input.online must be set here, since the message for no rows names the log path the search
    // began with.
    if (rows.empty())
        return out + "No call is stored and no caller log (" +
               cp437ToTerminal(input.online->logStart) +
               " followed by a node's number) was found.\n";
    out += formatText("\n%-4s  %-25s %-16s  %s\n", "Node", "Caller", "Since", "For");
    for (const OnlineRow& row : rows) {
        if (row.state != NodeNow::OnNow) {
            out +=
                formatText("%4d  %s\n", row.node, cp437ToTerminal(stateText(*row.source)).c_str());
            continue;
        }
        // The name is fitted to 25 while still CP437, one byte to a character. Converted text can
        // take more bytes than it has characters, and a %-25s would pad it wrongly.
        const std::string user = cp437ToTerminal(fitField(row.hidden ? kHiddenText : row.user, 25));
        out += formatText("%4d  %s %-16s  %s\n", row.node, user.c_str(), row.since.c_str(),
                          forText(row).c_str());
    }
    return out;
}

void onlineData(DataTable& table, const ViewInput& input, const CallerFilter& filter) {
    table.now = localCallMinute(input.madeAt);
    // The cells of each row below are pushed in this same order.
    table.columns = {"node", "state", "user", "since", "minutes", "log", "problem"};
    for (const OnlineRow& row : onlineRows(input, filter)) {
        const bool on = row.state == NodeNow::OnNow;
        // A hidden user leaves the user cell empty, but the start and minutes are still given.
        // Those two need no test of the state, as onlineRows sets them only for a node in a call.
        table.rows.push_back(
            {numberCell(row.node), textCell(stateWord(row.state)),
             on && !row.hidden ? textCell(row.user) : DataCell{},
             row.start ? textCell(minuteText(*row.start, 'T')) : DataCell{},
             row.minutes ? numberCell(*row.minutes) : DataCell{}, textCell(row.source->log),
             row.source->now.problem.empty() ? DataCell{} : textCell(row.source->now.problem)});
    }
}

void appendOnNow(std::string& out, const ViewInput& input, const CallerFilter& filter) {
    const std::vector<OnlineRow> rows = onlineRows(input, filter);
    out += "<section id=\"online\"><h2>On now</h2><p>At " +
           minuteText(localCallMinute(input.madeAt)) + ": " + countText(rows) + ".</p>";
    // The section is closed here as well, so the page stays well formed without a table.
    if (rows.empty()) {
        out += "</section>\n";
        return;
    }
    // The last callers' table and cells: on a phone each node folds into
    // its card, each value in one <span> kept together.
    auto cell = [&out](const char* label, const char* cls, const std::string& value,
                       const char* span = "") {
        // The value goes in as it stands, so text must be escaped before it is passed; the node
        // number is digits alone.
        out += std::string("<td data-label=\"") + label + "\"" +
               (cls[0] ? std::string(" class=\"") + cls + "\"" : "") + span + "><span>" + value +
               "</span></td>";
    };
    out +=
        "<div class=\"scroll\"><table class=\"calls\"><thead><tr><th class=\"n\">Node</th>"
        "<th>Caller</th><th>Since</th><th class=\"n\">For</th></tr></thead><tbody>";
    for (const OnlineRow& row : rows) {
        out += "<tr>";
        cell("Node", "n", std::to_string(row.node));
        if (row.state != NodeNow::OnNow) {
            // Spans the Caller, Since and For columns, which with the node's own cell makes up the
            // four of the heading.
            cell("State", "name", htmlText(stateText(*row.source)), " colspan=\"3\"");
        } else {
            cell("Caller", "name", row.hidden ? htmlEscape(kHiddenText) : htmlText(row.user));
            cell("Since", "when", htmlEscape(row.since));
            // The number class is given only to a real duration, not to the words that stand in
            // for one.
            cell("For", row.minutes ? "n" : "", htmlEscape(forText(row)));
        }
        out += "</tr>";
    }
    out += "</tbody></table></div></section>\n";
}

std::string onNowBulletin(const ViewInput& input, const CallerFilter& filter, bool color) {
    const std::vector<OnlineRow> rows = onlineRows(input, filter);
    // A blank line sets the section off from the bulletin above it.
    std::string out = bulletinLine({}, false);
    out += bulletinLine({{kBulletinTitleColor, "On now: " + countText(rows), 0}}, color);
    if (rows.empty()) return out;
    // Heading, rule and rows share these widths, so a change here moves all of them together.
    // Since needs only 5, as it holds a time such as "14:07".
    constexpr std::size_t kNode = 4, kUser = 25, kSince = 5, kFor = 6;
    out += bulletinLine({{kBulletinHeadColor, "Node", kNode, true},
                         {kBulletinHeadColor, "Caller", kUser},
                         {kBulletinHeadColor, "Since", kSince},
                         {kBulletinHeadColor, "For", kFor, true}},
                        color);
    out += bulletinLine({{kBulletinRuleColor, std::string(kNode, '-'), kNode},
                         {kBulletinRuleColor, std::string(kUser, '-'), kUser},
                         {kBulletinRuleColor, std::string(kSince, '-'), kSince},
                         {kBulletinRuleColor, std::string(kFor, '-'), kFor}},
                        color);
    for (const OnlineRow& row : rows) {
        std::vector<BulletinCell> cells = {
            {kBulletinPlainColor, std::to_string(row.node), kNode, true}};
        // A start that is not real shows "-" for both Since and For; a start ahead of now shows
        // its time, and "-" for For alone.
        if (row.state == NodeNow::OnNow) {
            // The time of day alone: callers read a board's own day.
            const std::string since = row.start ? minuteText(*row.start).substr(11) : "-";
            cells.push_back({kBulletinUserColor,
                             row.hidden ? "in a call" : boardSafeText(fitField(row.user, kUser)),
                             kUser});
            cells.push_back({kBulletinPlainColor, since, kSince});
            cells.push_back(
                {kBulletinPlainColor, row.minutes ? durationText(*row.minutes) : "-", kFor, true});
        } else {
            // Callers read this screen, so a missing, empty, unreadable or damaged log is just
            // "-", without the path or problem that stateText gives the sysop.
            cells.push_back(
                {kBulletinPlainColor, row.state == NodeNow::Free ? "free" : "-", kUser});
        }
        out += bulletinLine(cells, color);
    }
    return out;
}
