// The counting views as data and the best days and months, over a history
// longer than the ring: a board of 1,800 calls over 200 days imported from
// its caller logs, with one run after.  Each view's JSON and CSV rows are
// checked against each other, against the terminal view and against a
// recount of the sessions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/history_board.h"
#include "support/node.h"
#include "support/test_util.h"
#include "support/unix_tool.h"

namespace {

// GTEST_SKIP returns from the function it stands in, so this belongs directly in a test body,
// before the board is built; inside a helper it would leave only the helper.
#define REQUIRE_FAKETIME() \
    if (!tb::haveFaketime()) GTEST_SKIP() << "faketime is not installed"

using Board = tb::ViewsBoard;

// The zero-padded form makes text order the same as date order, which the maps keyed by it rely
// on. Its first seven characters are the month's key: day 69 gives 2024-03-10, and so 2024-03.
std::string dayOf(const tb::BoardCall& c) {
    int y, m, d;
    tb::civilOf(c.day, &y, &m, &d);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
    return text;
}

// A CSV's rows, each a list of fields, the header first; CR LF line ends.
std::vector<std::vector<std::string>> csvRows(const std::string& csv) {
    std::vector<std::vector<std::string>> rows;
    std::size_t start = 0;
    while (start < csv.size()) {
        // A last line without its CR LF is reported as a failure and dropped; the rows read before
        // it are still returned.
        std::size_t end = csv.find("\r\n", start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "a line without CR LF";
            break;
        }
        // The split is at every comma and knows no quoting, so the fields compared here must hold
        // no comma themselves.
        std::vector<std::string> fields;
        std::string line = csv.substr(start, end - start), field;
        std::istringstream in(line);
        while (std::getline(in, field, ',')) fields.push_back(field);
        // getline yields nothing after a closing comma: "a,b," gives only a and b. The empty third
        // field is added here, or the row would be shorter than its header and indexing by column
        // would run past its end.
        if (!line.empty() && line.back() == ',') fields.push_back("");
        rows.push_back(fields);
        start = end + 2;
    }
    return rows;
}

// A column of the rows by name, keyed by the first column.
std::map<std::string, long> csvColumn(const std::vector<std::vector<std::string>>& rows,
                                      const std::string& name, std::size_t key = 0) {
    std::map<std::string, long> out;
    if (rows.empty()) return out;
    auto at = std::find(rows[0].begin(), rows[0].end(), name);
    // The EXPECT records the missing column but does not stop the function, which returns a map;
    // the check after it does, before the end iterator is used as a position.
    EXPECT_NE(at, rows[0].end()) << name;
    if (at == rows[0].end()) return out;
    std::size_t c = static_cast<std::size_t>(at - rows[0].begin());
    // std::stol throws on an empty field, so the column asked for must hold a number in every row.
    // Of two rows with the same key the last one wins, so a row listed twice shows up as a sum
    // that falls short of the number of calls.
    for (std::size_t r = 1; r < rows.size(); ++r) out[rows[r][key]] = std::stol(rows[r][c]);
    return out;
}

// The JSON's rows written as the CSV writes them (a null as an empty
// field), after a line of its version, view, source and number of calls.
std::string jsonAsCsv(tb::Node& node, const std::string& json) {
    tb::writeFile(node.workFile("view.json"), json);
    // Python keeps an object's members in the order they were read, so the header comes from the
    // first row's names in the JSON's own order, and a member out of place shows as a difference
    // from the CSV. With no rows no header is printed either.
    tb::writeFile(node.workFile("rows.py"),
                  "import json, sys\n"
                  "d = json.load(open(sys.argv[1]))\n"
                  "print(d['version'], d['view'], d['source'], d['calls'], end='\\r\\n')\n"
                  "if d['rows']: print(','.join(d['rows'][0]), end='\\r\\n')\n"
                  "for r in d['rows']:\n"
                  "    print(','.join('' if v is None else str(v) for v in r.values()), "
                  "end='\\r\\n')\n");
    tb::RunOptions o;
    o.program = "/usr/bin/python3";
    o.args = {node.workFile("rows.py"), node.workFile("view.json")};
    tb::RunResult r = tb::runUnixTool(o);
    // An ASSERT needs a function returning void, so a failed script is only noted here, and the
    // caller's comparison then works on whatever it printed.
    EXPECT_EQ(0, r.status) << r.err;
    return r.out;
}

struct Ranked {
    std::string key;
    long value;
};

// The best count of per, most first, equal values the earlier first.
std::vector<Ranked> best(const std::map<std::string, long>& per, std::size_t count) {
    // The map hands out its keys in ascending order and the stable sort leaves ties as they came.
    // With 5 calls on 2024-01-01, 7 on 2024-01-02 and 5 on 2024-01-03, the best two are 2024-01-02
    // and 2024-01-01.
    std::vector<Ranked> out;
    for (const auto& [key, v] : per) out.push_back({key, v});
    std::stable_sort(out.begin(), out.end(),
                     [](const Ranked& a, const Ranked& b) { return a.value > b.value; });
    // The smaller of the two sizes keeps resize from padding the list with empty entries, so the
    // result may be shorter than count.
    out.resize(std::min(out.size(), count));
    return out;
}

}  // namespace

TEST(HistoryViewDataTest, EveryCountingViewAsRows) {
    REQUIRE_FAKETIME();
    Board board(true);
    std::map<std::string, long> perDay, perMonth, perHour, perNode, perUser;
    for (const tb::BoardCall& c : board.listed) {
        ++perDay[dayOf(c)];
        ++perMonth[dayOf(c).substr(0, 7)];
        char hour[8];
        std::snprintf(hour, sizeof hour, "%d", c.start / 60);
        ++perHour[hour];
        ++perNode[std::to_string(c.node)];
        ++perUser[c.user];
    }
    const long all = static_cast<long>(board.listed.size());
    // The ranked views are asked for more rows than the board has days or months, 400 and 12
    // against some 200 days, so that nothing is cut off and their rows can be compared with the
    // whole recount.
    struct Case {
        std::vector<std::string> view;
        const char* column;                      // the callers' column
        const std::map<std::string, long>* per;  // its recount by the row's key; null: the sum
        // Where the row's key stands: the first column, but the second in the ranked views, whose
        // first column is the rank.
        std::size_t key = 0;
    } cases[] = {
        {{"--days"}, "callers", &perDay},
        {{"--months"}, "callers", &perMonth},
        {{"--years"}, "callers", nullptr},
        {{"--hours"}, "callers", nullptr},
        {{"--nodes"}, "callers", &perNode},
        {{"--weekdays"}, "callers", nullptr},
        {{"--sessions"}, "callers", &perDay},
        {{"--top", "20"}, "calls", &perUser, 1},
        {{"--top-days", "400"}, "callers", &perDay, 1},
        {{"--top-months", "12"}, "callers", &perMonth, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view.front());
        std::vector<std::string> args = c.view;
        args.push_back("--csv");
        tb::RunResult csv = board.node.view(args);
        ASSERT_EQ(0, csv.status) << csv.err;
        EXPECT_EQ("", csv.err);
        // Only the last argument is exchanged, so both forms are asked for exactly the same view.
        args.back() = "--json";
        tb::RunResult json = board.node.view(args);
        ASSERT_EQ(0, json.status) << json.err;
        // The JSON holds the CSV's rows, field for field.
        const std::string name = c.view.front().substr(2);
        // A CSV without rows still has its header line, while the script prints none for an empty
        // list; such a CSV therefore counts as empty text here.
        std::string nonEmpty = csv.out.find("\r\n") + 2 < csv.out.size()
                                   ? csv.out
                                   : std::string();  // no rows: no header in the JSON's form
        // The first line expected is the version, the option without its two dashes, the source
        // and the number of calls, as in "1 top-days history" and the count.
        EXPECT_EQ(jsonAsCsv(board.node, json.out),
                  "1 " + name + " history " + std::to_string(all) + "\r\n" + nonEmpty);
        std::vector<std::vector<std::string>> rows = csvRows(csv.out);
        std::map<std::string, long> callers = csvColumn(rows, c.column, c.key);
        long sum = 0;
        for (const auto& [key, n] : callers) sum += n;
        if (c.per) {
            // The zero rows are added to a copy of the recount, and emplace leaves an existing key
            // alone: a view showing 0 for a day that had calls still differs from the recount.
            std::map<std::string, long> recounted = *c.per;
            // The views list quiet days and hours as rows of zero.
            for (auto it = callers.begin(); it != callers.end(); ++it)
                if (it->second == 0) recounted.emplace(it->first, 0);
            EXPECT_EQ(recounted, callers);
        } else {
            // Without a recount by key only the total is checked: each call must be counted in
            // exactly one row, or at least the sum must come out the same.
            EXPECT_EQ(all, sum);
        }
    }
    // The terminal view's numbers are the rows'.
    tb::RunResult days = board.node.view({"--days"});
    tb::RunResult daysCsv = board.node.view({"--days", "--csv"});
    std::vector<std::vector<std::string>> rows = csvRows(daysCsv.out);
    // With the header alone the loop below would compare nothing and still pass.
    ASSERT_GT(rows.size(), 1u);
    for (std::size_t r = 1; r < rows.size(); ++r) {
        char start[64];
        std::snprintf(start, sizeof start, "%s %7s %5s %10s", rows[r][0].c_str(),
                      rows[r][1].c_str(), rows[r][2].c_str(), rows[r][3].c_str());
        // The newline in front ties the match to the start of a line, so the same figures further
        // along a line do not count.
        EXPECT_NE(days.out.find(std::string("\n") + start), std::string::npos) << start;
    }
}

TEST(HistoryViewDataTest, TopDaysAndMonthsRecounted) {
    REQUIRE_FAKETIME();
    Board board(true);
    // Each measure is a function of a single call, added up per day and per month below. For
    // bytes, every download of the board counts as 1000, so a call with one download adds 1000.
    struct Case {
        const char* by;
        long (*value)(const tb::BoardCall&);
    } cases[] = {
        {"calls", [](const tb::BoardCall&) { return 1L; }},
        {"downloads", [](const tb::BoardCall& c) { return static_cast<long>(c.downloads); }},
        {"bytes", [](const tb::BoardCall& c) { return 1000L * c.downloads; }},
        {"messages", [](const tb::BoardCall& c) { return static_cast<long>(c.messages); }},
        {"time", [](const tb::BoardCall& c) { return static_cast<long>(c.length); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.by);
        std::map<std::string, long> perDay, perMonth;
        for (const tb::BoardCall& call : board.listed) {
            // A day whose calls add nothing to the measure still gets an entry of 0, so it can
            // take a place in the ranking.
            perDay[dayOf(call)] += c.value(call);
            perMonth[dayOf(call).substr(0, 7)] += c.value(call);
        }
        struct Ranking {
            const char* view;
            std::size_t count;
            const std::map<std::string, long>* per;
            const char* words;
        } rankings[] = {{"--top-days", 5, &perDay, "days"},
                        {"--top-months", 3, &perMonth, "months"}};
        for (const Ranking& k : rankings) {
            SCOPED_TRACE(k.view);
            // The loop below reads k.count entries of this list, so the board needs calls on at
            // least five days and in three months.
            std::vector<Ranked> expected = best(*k.per, k.count);
            tb::RunResult text = board.node.view({k.view, std::to_string(k.count), "--by", c.by});
            ASSERT_EQ(0, text.status) << text.err;
            EXPECT_EQ(0u, text.out.find("Top " + std::to_string(k.count) + " " + k.words + " by "))
                << text.out;
            tb::RunResult csv =
                board.node.view({k.view, std::to_string(k.count), "--by", c.by, "--csv"});
            ASSERT_EQ(0, csv.status) << csv.err;
            std::vector<std::vector<std::string>> rows = csvRows(csv.out);
            ASSERT_EQ(rows.size(), k.count + 1) << csv.out;
            // Three measures go by another name in the CSV's header; downloads and messages are
            // their own column names.
            const std::string column = std::string(c.by) == "calls"   ? "callers"
                                       : std::string(c.by) == "bytes" ? "download_bytes"
                                       : std::string(c.by) == "time"  ? "minutes"
                                                                      : c.by;
            std::size_t at = static_cast<std::size_t>(
                std::find(rows[0].begin(), rows[0].end(), column) - rows[0].begin());
            // A name not found gives the header's size as its position, which is stopped here
            // before it is used as an index.
            ASSERT_LT(at, rows[0].size());
            for (std::size_t i = 0; i < k.count; ++i) {
                EXPECT_EQ(rows[i + 1][0], std::to_string(i + 1));
                EXPECT_EQ(rows[i + 1][1], expected[i].key);
                EXPECT_EQ(rows[i + 1][at], std::to_string(expected[i].value));
                // The terminal line has the rank, the key padded to ten characters, so that a
                // month lines up like a day, and then the CSV's third column, whatever the measure
                // ranked by.
                char line[64];
                std::snprintf(line, sizeof line, "\n%4zu %-10s %7s ", i + 1,
                              expected[i].key.c_str(), rows[i + 1][2].c_str());
                EXPECT_NE(text.out.find(line), std::string::npos) << line << "\n" << text.out;
            }
        }
    }
    // Within --since and --until: that month's days only.
    tb::RunResult march = board.node.view(
        {"--top-days", "3", "--since", "2024-03-01", "--until", "2024-03-31", "--csv"});
    ASSERT_EQ(0, march.status) << march.err;
    std::vector<std::vector<std::string>> rows = csvRows(march.out);
    // The header and the three days asked for.
    ASSERT_EQ(rows.size(), 4u);
    for (std::size_t r = 1; r < rows.size(); ++r) EXPECT_EQ(rows[r][1].substr(0, 8), "2024-03-");
}

TEST(HistoryViewDataTest, WithoutHistoryTheRowsAreTheRings) {
    REQUIRE_FAKETIME();
    Board board(false);
    tb::RunResult json = board.node.view({"--months", "--json"});
    ASSERT_EQ(0, json.status) << json.err;
    EXPECT_NE(json.out.find("\"source\": \"ring\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"version\": 1,"), std::string::npos);
    // The comma belongs to the match: without it a count of 10 or 1800 would pass as well.
    EXPECT_NE(json.out.find("\"calls\": 1,"), std::string::npos) << json.out;
    tb::RunResult bulletin = board.node.view({"--bulletin", "--top", "3"});
    ASSERT_EQ(0, bulletin.status) << bulletin.err;
    // Three callers are asked for but the heading names the number there are, one, and in the
    // singular.
    EXPECT_NE(bulletin.out.find("The top 1 caller by calls\r\n"), std::string::npos)
        << bulletin.out;
}

// The page's top callers: each list as --bulletin --top ranks it, the
// hidden users left out.
TEST(HistoryViewDataTest, TopCallersOnThePage) {
    REQUIRE_FAKETIME();
    Board board(true);
    std::map<std::string, long> calls, messages;
    for (const tb::BoardCall& c : board.listed)
        if (c.user != "USER 1") {
            ++calls[c.user];
            messages[c.user] += c.messages;
        }
    // The name is given in lower case while the calls carry USER 1, so this also checks that
    // hiding ignores case.
    tb::RunResult page = board.node.view({"--html", "--hide-user", "user 1"});
    ASSERT_EQ(0, page.status) << page.err;
    std::size_t at = page.out.find("<section id=\"top\"><h2>Top callers</h2>");
    ASSERT_NE(at, std::string::npos);
    // Cut to this one section, so that names and lists elsewhere on the page can neither satisfy
    // nor upset the checks.
    const std::string section = page.out.substr(at, page.out.find("</section>", at) - at);
    EXPECT_NE(section.find("<p>All time, 2024-01-01 "), std::string::npos) << section;
    // The "<" of the tag that follows ends the name; a user such as USER 10 would otherwise match
    // too.
    EXPECT_EQ(section.find("USER 1<"), std::string::npos) << section;
    struct Case {
        const char* title;
        const std::map<std::string, long>* per;
    } cases[] = {{"Calls", &calls}, {"Messages", &messages}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // Most first, equal values by name.
        std::vector<Ranked> ranked;
        for (const auto& [user, n] : *c.per) ranked.push_back({user, n});
        std::stable_sort(ranked.begin(), ranked.end(),
                         [](const Ranked& a, const Ranked& b) { return a.value > b.value; });
        std::string expected = std::string("<h3>") + c.title + "</h3><ol class=\"top\">";
        // Five entries are read without a check, so at least five users must remain once the
        // hidden one is left out.
        for (std::size_t i = 0; i < 5; ++i)
            expected += "<li><span class=\"name\">" + ranked[i].key + "</span> <span class=\"n\">" +
                        std::to_string(ranked[i].value) + "</span></li>";
        // The closing tag right after the fifth entry shows that the list stops there.
        EXPECT_NE(section.find(expected + "</ol>"), std::string::npos) << expected << "\n"
                                                                       << section;
    }
}
