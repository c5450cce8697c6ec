/*
 * Writes the page's section of ranked caller lists, one list for each row of kTopLists. The
 * ranking itself comes from rankedCallers over a finished UserTally, so the tally must be filled
 * before the section is made. Each list is cut to kTopShown and its values are formatted by the
 * kind of ranking.
 */
#include "viewer/html_top.h"

#include <algorithm>

#include "viewer/call_select.h"
#include "viewer/counted_calls.h"
#include "viewer/html_text.h"
#include "viewer/user_tally.h"
#include "viewer/view_counts.h"
#include "viewer/view_top_bulletin.h"

namespace {

constexpr std::size_t kTopShown = 5;

struct TopList {
    TopBy by;
    const char* title;
};

// The lists appear on the page in this order; a new row here is enough to add one, if count
// formatting suits its value.
constexpr TopList kTopLists[] = {
    {TopBy::Calls, "Calls"},       {TopBy::Downloads, "Downloads"},
    {TopBy::Uploads, "Uploads"},   {TopBy::Bytes, "Bytes sent and received"},
    {TopBy::Messages, "Messages"}, {TopBy::Time, "Time online (hours:minutes)"},
};

}  // namespace

void appendTopCallers(std::string& out, const ViewInput& input, const UserTally& users,
                      const CallSpan& span) {
    out += "<section id=\"top\"><h2>Top callers</h2>";
    // Only caller sessions count, so a tally with mail sessions alone also ends here, with the
    // section closed.
    if (users.callerSessions == 0) {
        out += "<p>No calls yet.</p></section>\n";
        return;
    }
    const bool allTime = input.history && input.history->present && input.last == 0;
    out += std::string("<p>") + (allTime ? "All time" : "The ring's calls") + ", " +
           htmlEscape(periodText(span.period)) + "; mail sessions are not counted.</p>";
    for (const TopList& list : kTopLists) {
        std::vector<std::pair<std::string, Tally>> ranked = rankedCallers(users, list.by);
        // The smaller size is taken because resize would otherwise pad a list of three callers
        // with two blank entries.
        ranked.resize(std::min(ranked.size(), kTopShown));
        out += std::string("<h3>") + list.title + "</h3><ol class=\"top\">";
        for (const auto& [user, t] : ranked) {
            // htmlBytes gives finished markup and must not be escaped, while callerRankText gives
            // plain text and must be.
            std::string value = list.by == TopBy::Bytes  ? htmlBytes(callerRankValue(t, list.by))
                                : list.by == TopBy::Time ? htmlEscape(callerRankText(t, list.by))
                                                         : htmlNumber(callerRankValue(t, list.by));
            out += "<li><span class=\"name\">" + htmlText(user) + "</span> <span class=\"n\">" +
                   value + "</span></li>";
        }
        out += "</ol>";
    }
    out += "</section>\n";
}
