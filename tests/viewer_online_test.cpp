// tallyback-stats --online on a real board: sessions stored by real runs,
// then every node's caller log left as a board leaves it in the middle of a
// day (a caller on, a node free, a log missing, empty or damaged), each
// view made at one fixed moment.  The terminal view, its rows as JSON and
// CSV, and the sections of the page and of the bulletin.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/test_util.h"
#include "support/unix_tool.h"
#include "viewer_board.h"
#include "viewer_browser.h"
#include "viewer_fixture.h"

using namespace viewer_test;

namespace {

const std::int64_t kDay = utcSeconds(2026, 12, 22);
const std::int64_t kNow = kDay + 15 * 3600 + 30 * 60;  // 15:30, when every view is made

std::string loginLine(std::int64_t start, const std::string& user, const std::string& place) {
    return SimBoard::logDate(start) + " (1) " + user + " (33600)  -  " + place;
}

// A board of nodes 1 to 4 with a stored call each, then the logs as they
// stand at 15:30 (nodes 5 to 9 and 11 have stored no call: the board knows
// them by their logs alone).
struct OnlineBoard {
    SimBoard board;
    std::vector<std::string> env{"PCBDAT=" + board.node.pcbdat};

    OnlineBoard() {
        const char* const users[] = {"ANNA SMITH", "BOB JONES", "CARL CHARLIE", "DORA DIXON"};
        for (int node = 1; node <= 4; ++node) {
            Session s;
            s.node = node;
            s.user = users[node - 1];
            s.location = "ANYTOWN, NY";
            s.start = kDay + (8 + node) * 3600;
            EXPECT_EQ(board.store(s).status, 0);
        }
        const tb::Node& n = board.node;
        // Node 1: the stored call, then a caller on since 14:05.
        n.writeCallerLog(1, {"*", loginLine(kDay + 9 * 3600, "ANNA SMITH", "ANYTOWN, NY"),
                             SimBoard::logDate(kDay + 9 * 3600 + 600) + " ANNA SMITH Off Normally",
                             "*", loginLine(kDay + 14 * 3600 + 300, "JOHN DOE", "SPRINGFIELD, IL"),
                             "14:05 Caller Security: 30", "14:12 Message Left: Msg# 1 to ALL"});
        // Node 2: as its run left it, ended by a separator: free.
        // Node 3: its log gone since its call.
        std::filesystem::remove(n.callerLogOf(3));
        // Node 4: logged off, the separator not written yet: free.
        n.writeCallerLog(4,
                         {"*", loginLine(kDay + 14 * 3600, "DORA DIXON", "X"),
                          SimBoard::logDate(kDay + 14 * 3600 + 1200) + " DORA DIXON Off Normally"});
        tb::writeFile(n.callerLogOf(5), "");
        // Node 6: no ')' and '(' for the rate after the user: refused by a run.
        n.writeCallerLog(6, {"*", SimBoard::logDate(kDay + 14 * 3600) + " (1) NO RATE HERE"});
        // Node 7: its last line cut short, so that every line is shifted.
        std::string cut = tb::callerLog({"*", loginLine(kDay + 14 * 3600, "EVE ADAMS", "PARIS")});
        cut.replace(cut.size() - 2, 2, "  ");
        tb::writeFile(n.callerLogOf(7), cut);
        tb::writeFile(n.callerLogOf(8), std::string(30, 'x'));
        // Node 9: a mail session under way since 13:00.
        n.writeCallerLog(
            9, {"*", SimBoard::logDate(kDay + 13 * 3600) + "  Beginning incoming mail transfer.",
                "13:00      Connected to FIDO HUB 2:240/1"});
        // Node 11: a login line dated after the view's clock.
        n.writeCallerLog(11, {"*", loginLine(kDay + 16 * 3600, "LATE LARRY", "LA")});
        // Neither is a node's log as a run names them.
        tb::writeFile(n.board + "/CALLER05", tb::callerLog({"*"}));
        tb::writeFile(n.board + "/CALLERS", tb::callerLog({"*"}));
    }

    tb::RunResult view(const std::vector<std::string>& args) const {
        return board.node.view(args, clockAt(kNow), env);
    }
    std::string log(int node) const { return board.node.callerLogOf(node); }
};

// The terminal view's lines by node, each past the node's number.
std::map<int, std::string> terminalRows(const std::string& out) {
    std::map<int, std::string> rows;
    std::size_t at = out.find("\nNode  Caller");
    if (at == std::string::npos) return rows;
    at = out.find('\n', at + 1) + 1;
    while (at < out.size()) {
        std::size_t end = out.find('\n', at);
        std::string line = out.substr(at, end - at);
        rows[std::stoi(line.substr(0, 4))] = line.substr(6);
        at = end + 1;
    }
    return rows;
}

std::vector<std::string> csvFields(const std::string& line) {
    std::vector<std::string> fields{""};
    bool quoted = false;
    for (char c : line) {
        if (c == '"')
            quoted = !quoted;
        else if (c == ',' && !quoted)
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

// A JSON string's text: its escapes (a Windows path's backslashes) undone.
std::string jsonText(const std::string& escaped) {
    std::string out;
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] == '\\' && i + 1 < escaped.size()) ++i;
        out += escaped[i];
    }
    return out;
}

// The JSON rows' values, each as its text ("null", 85, or the string's
// bytes), by node.
std::map<int, std::map<std::string, std::string>> jsonRows(const std::string& out) {
    std::map<int, std::map<std::string, std::string>> rows;
    std::size_t at = 0;
    while ((at = out.find("\n    {", at)) != std::string::npos) {
        std::size_t end = out.find("}", at);
        std::string row = out.substr(at + 6, end - at - 6);
        std::map<std::string, std::string> values;
        std::size_t p = 0;
        while (p < row.size()) {
            std::size_t keyEnd = row.find("\": ", p + 1);
            std::string key = row.substr(p + 1, keyEnd - p - 1);
            std::size_t v = keyEnd + 3;
            std::size_t vEnd = row.find(',', v);
            if (row[v] == '"') {
                vEnd = v + 1;
                while (row[vEnd] != '"') vEnd += row[vEnd] == '\\' ? 2 : 1;
                ++vEnd;
            }
            if (vEnd == std::string::npos) vEnd = row.size();
            std::string value = row.substr(v, vEnd - v);
            if (value.front() == '"') value = jsonText(value.substr(1, value.size() - 2));
            values[key] = value;
            p = vEnd + 2;
        }
        rows[std::stoi(values["node"])] = values;
        at = end;
    }
    return rows;
}

}  // namespace

TEST(ViewerOnline, SaysEveryNodeInWordsAndNeverTouchesTheLogs) {
    if (!haveFaketime()) GTEST_SKIP() << "faketime is not installed";
    OnlineBoard b;
    const auto before = b.board.node.snapshot();
    tb::RunResult r = b.view({"--online"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string expected =
        "On now at 2026-12-22 15:30: 3 of 10 nodes in a call\n"
        "\n"
        "Node  Caller                    Since             For\n"
        "   1  JOHN DOE                  2026-12-22 14:05  1:25\n"
        "   2  free\n"
        "   3  no caller log: " +
        b.log(3) +
        " is missing\n"
        "   4  free\n"
        "   5  caller log " +
        b.log(5) +
        " is empty: no call yet\n"
        "   6  caller log " +
        b.log(6) +
        " is damaged: the login line after the last separator line is one a run refuses "
        "(Illegal Login Line)\n"
        "   7  caller log " +
        b.log(7) +
        " is damaged: line 1 after the last separator line does not end with CR LF\n"
        "   8  caller log " +
        b.log(8) +
        " is damaged: it holds 30 bytes, less than one line of 64\n"
        "   9  mail: FIDO HUB 2:240/1    2026-12-22 13:00  2:30\n"
        "  11  LATE LARRY                2026-12-22 16:00  its start is after now\n";
    EXPECT_EQ(r.out, expected);
    // Read-only, and with no lock left behind: every file as it was.
    EXPECT_EQ(tb::differences(before, b.board.node.snapshot()), "");
}

TEST(ViewerOnline, DataRowsAreTheTerminalViewsRows) {
    if (!haveFaketime()) GTEST_SKIP() << "faketime is not installed";
    OnlineBoard b;
    tb::RunResult terminal = b.view({"--online"});
    tb::RunResult json = b.view({"--online", "--json"});
    tb::RunResult csv = b.view({"--online", "--csv"});
    ASSERT_EQ(terminal.status, 0) << terminal.err;
    ASSERT_EQ(json.status, 0) << json.err;
    ASSERT_EQ(csv.status, 0) << csv.err;
    EXPECT_EQ(json.out.rfind("{\n  \"version\": 1,\n  \"view\": \"online\",\n"
                             "  \"now\": \"2026-12-22T15:30\",\n  \"rows\": [",
                             0),
              0u)
        << json.out;

    const std::map<int, std::string> shown = terminalRows(terminal.out);
    const auto fromJson = jsonRows(json.out);
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = csv.out.find("\r\n", at)) != std::string::npos;
         at = end + 2)
        lines.push_back(csv.out.substr(at, end - at));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "node,state,user,since,minutes,log,problem");
    ASSERT_EQ(lines.size() - 1, shown.size());
    ASSERT_EQ(fromJson.size(), shown.size());

    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> f = csvFields(lines[i]);
        ASSERT_EQ(f.size(), 7u) << lines[i];
        const int node = std::stoi(f[0]);
        SCOPED_TRACE("node " + f[0]);
        ASSERT_TRUE(shown.count(node));
        ASSERT_TRUE(fromJson.count(node));
        std::map<std::string, std::string> j = fromJson.at(node);
        const std::string& line = shown.at(node);
        EXPECT_EQ(j["state"], f[1]);
        EXPECT_EQ(j["log"], f[5]);
        EXPECT_EQ(f[5], b.log(node));
        if (f[1] == "on") {
            // The caller, the start and the minutes the terminal line shows.
            EXPECT_EQ(line.rfind(f[2], 0), 0u) << line;
            EXPECT_EQ(j["user"], f[2]);
            std::string since = f[3];
            since[10] = ' ';
            EXPECT_EQ(line.substr(26, 16), since);
            EXPECT_EQ(j["since"], f[3]);
            if (f[4].empty()) {
                EXPECT_EQ(j["minutes"], "null");
                EXPECT_EQ(line.substr(44), "its start is after now");
            } else {
                const int minutes = std::stoi(f[4]);
                EXPECT_EQ(j["minutes"], f[4]);
                EXPECT_EQ(line.substr(44), std::to_string(minutes / 60) + ":" +
                                               (minutes % 60 < 10 ? "0" : "") +
                                               std::to_string(minutes % 60));
            }
        } else {
            EXPECT_EQ(f[2], "");
            EXPECT_EQ(j["user"], "null");
            EXPECT_EQ(j["minutes"], "null");
            // A fault is said in the same words in every form.
            if (f[1] == "damaged")
                EXPECT_NE(line.find(": " + f[6]), std::string::npos) << line;
            else
                EXPECT_EQ(f[6], "");
            EXPECT_EQ(j["problem"], f[6].empty() ? "null" : f[6]);
            EXPECT_EQ(line.find("free") == 0, f[1] == "free") << line;
        }
    }
    // Node 1 from its own log: 14:05 to 15:30.
    EXPECT_NE(csv.out.find("\r\n1,on,JOHN DOE,2026-12-22T14:05,85,"), std::string::npos);
}

TEST(ViewerOnline, HiddenUsersStayOnTheirNodeWithoutAName) {
    if (!haveFaketime()) GTEST_SKIP() << "faketime is not installed";
    OnlineBoard b;
    tb::RunResult r = b.view({"--online", "--hide-user", "john doe"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("   1  (a user left out)         2026-12-22 14:05  1:25\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("JOHN DOE"), std::string::npos);
    tb::RunResult csv = b.view({"--online", "--csv", "--hide-user", "JOHN DOE"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    EXPECT_NE(csv.out.find("\r\n1,on,,2026-12-22T14:05,85,"), std::string::npos) << csv.out;
    // A no-show list names the caller as it will name the stored call.
    tb::writeFile(b.board.node.workFile("noshow.4"), "LATE LARRY\n");
    tb::RunResult listed = b.view({"--online", "--hide-list", "4"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("  11  (a user left out)         2026-12-22 16:00"),
              std::string::npos)
        << listed.out;
    EXPECT_NE(listed.out.find("   1  JOHN DOE "), std::string::npos);
    EXPECT_EQ(b.view({"--online", "--hide-list", "3"}).out.find("left out"), std::string::npos);
}

// A node that only the history knows (its old log imported, its own log
// gone) is the board's too.
TEST(ViewerOnline, TheHistorysNodesAreTheBoards) {
    if (!haveFaketime()) GTEST_SKIP() << "faketime is not installed";
    OnlineBoard b;
    ASSERT_EQ(b.view({"--history-init"}).status, 0);
    const std::string old = b.board.node.workFile("old.log");
    tb::writeFile(
        old,
        tb::callerLog({"*", loginLine(kDay - 86400, "OLD OLLIE", "X"),
                       SimBoard::logDate(kDay - 86400 + 600) + " OLD OLLIE Off Normally", "*"}));
    tb::RunResult imported = b.view({"--import", "--node", "12", old});
    ASSERT_EQ(imported.status, 0) << imported.out << imported.err;
    tb::RunResult r = b.view({"--online"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(": 3 of 11 nodes in a call\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n  12  no caller log: " + b.log(12) + " is missing\n"),
              std::string::npos)
        << r.out;
}

// A new board: a statistics file with no call yet and no caller log made.
TEST(ViewerOnline, ABoardWithNoNodeKnownSaysWhereItLooked) {
    if (!haveFaketime()) GTEST_SKIP() << "faketime is not installed";
    tb::Node node;
    tb::writeFile(node.workFile("callerlg.dat"), StatsFixture().bytes());
    const std::vector<std::string> env{"PCBDAT=" + node.pcbdat};
    tb::RunResult r = node.view({"--online"}, clockAt(kNow), env);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "On now at 2026-12-22 15:30: no node known\nNo call is stored and no caller "
              "log (" +
                  node.board + "/CALLER followed by a node's number) was found.\n");
    tb::RunResult json = node.view({"--online", "--json"}, clockAt(kNow), env);
    EXPECT_EQ(json.out,
              "{\n  \"version\": 1,\n  \"view\": \"online\",\n  \"now\": "
              "\"2026-12-22T15:30\",\n  \"rows\": []\n}\n");
    tb::RunResult csv = node.view({"--online", "--csv"}, clockAt(kNow), env);
    EXPECT_EQ(csv.out, "node,state,user,since,minutes,log,problem\r\n");
    tb::RunResult page = node.view({"--html", "--online"}, clockAt(kNow), env);
    EXPECT_NE(page.out.find("<section id=\"online\"><h2>On now</h2><p>At 2026-12-22 15:30: no "
                            "node known.</p></section>"),
              std::string::npos);
}

TEST(ViewerOnline, WithoutTheBoardConfigurationItSaysSo) {
    if (!haveFaketime()) GTEST_SKIP() << "faketime is not installed";
    OnlineBoard b;
    const std::string missing = b.board.node.board + "/nothing.dat";
    const struct {
        std::vector<std::string> env;
        std::vector<std::string> args;
        std::string why;
    } cases[] = {
        {{}, {"--online"}, "PCBDAT is not set"},
        {{"PCBDAT="}, {"--online", "--json"}, "PCBDAT is not set"},
        {{"PCBDAT=" + missing}, {"--html", "--online"}, "cannot read " + missing},
        {{}, {"--bulletin", "--online"}, "PCBDAT is not set"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.why);
        tb::RunResult r = b.board.node.view(c.args, clockAt(kNow), c.env);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "tallyback-stats: No board configuration (" + c.why +
                             "): the caller logs cannot be found; set PCBDAT to the board "
                             "configuration, as the runs have it, to see who is on\n");
    }
}

TEST(ViewerOnline, GoesWithThePageAndTheBulletinsOnly) {
    if (!haveFaketime()) GTEST_SKIP() << "faketime is not installed";
    OnlineBoard b;
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"--online", "--top", "3"}, 2, "only one view may be given (--online and --top)"},
        {{"--days", "--online"}, 2, "only one view may be given (--days and --online)"},
        {{"--online", "--since", "2026-12-22"},
         2,
         "option '--since' does not go with --online, which lists no calls"},
        {{"--online", "--json", "--html"}, 2, "only one view may be given (--online and --html)"},
        {{"--online", "--color"}, 2, "option '--color' goes only with --bulletin"},
        {{"--online", "--bulletin"}, 0, ""},
        {{"--bulletin", "--top", "2", "--online"}, 0, ""},
        {{"--online", "--html"}, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        tb::RunResult r = b.view(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status == 2)
            EXPECT_EQ(r.err,
                      "tallyback-stats: " + c.err + "\nTry 'tallyback-stats --help' for more.\n");
        else
            EXPECT_NE(r.out.find("On now"), std::string::npos);
    }
}

TEST(ViewerOnline, ThePageGainsItsSection) {
    if (!haveFaketime()) GTEST_SKIP() << "faketime is not installed";
    OnlineBoard b;
    tb::RunResult plain = b.view({"--html"});
    tb::RunResult page = b.view({"--html", "--online"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(page.status, 0) << page.err;
    EXPECT_EQ(plain.out.find("id=\"online\""), std::string::npos);
    const std::size_t start = page.out.find("<section id=\"online\">");
    ASSERT_NE(start, std::string::npos);
    const std::string section =
        page.out.substr(start, page.out.find("</section>", start) + 10 - start);
    EXPECT_EQ(section.rfind("<section id=\"online\"><h2>On now</h2><p>At 2026-12-22 15:30: 3 of "
                            "10 nodes in a call.</p>",
                            0),
              0u)
        << section;
    EXPECT_NE(section.find("<tr><td data-label=\"Node\" class=\"n\"><span>1</span></td><td "
                           "data-label=\"Caller\" class=\"name\"><span>JOHN DOE</span></td><td "
                           "data-label=\"Since\" class=\"when\"><span>2026-12-22 14:05</span></td>"
                           "<td data-label=\"For\" class=\"n\"><span>1:25</span></td></tr>"),
              std::string::npos)
        << section;
    EXPECT_NE(section.find("<tr><td data-label=\"Node\" class=\"n\"><span>2</span></td><td "
                           "data-label=\"State\" class=\"name\" colspan=\"3\"><span>free</span>"),
              std::string::npos);
    EXPECT_NE(section.find(" is damaged: it holds 30 bytes, less than one line of 64</span></td>"),
              std::string::npos);
    EXPECT_NE(section.find("<span>its start is after now</span>"), std::string::npos);
    // The rest of the page is the page without the section.
    EXPECT_EQ(page.out.substr(0, start) + page.out.substr(start + section.size() + 1), plain.out);
}

// The section fits a phone's window and a desktop's with the widest name a
// record keeps and a log's long name and fault: nothing of the page wider
// than the window, the table within its card.  Measured in the browser by a
// page of the test's own that frames the page at each width.
TEST(ViewerOnline, ThePagesSectionFitsEveryWidth) {
    if (!haveFaketime()) GTEST_SKIP() << "faketime is not installed";
    Browser browser;
    if (browser.program.empty()) GTEST_SKIP() << kNoBrowser;
    OnlineBoard b;
    b.board.node.writeCallerLog(
        1, {"*", loginLine(kDay + 14 * 3600 + 300, std::string(25, 'W'), "SPRINGFIELD, IL")});
    tb::RunResult r = b.view({"--html", "--online", "-o", "page.html"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string page = b.board.node.read("page.html");
    ASSERT_NE(page.find("class=\"name\"><span>" + std::string(25, 'W') + "</span>"),
              std::string::npos);
    if (tb::haveUnixTool("/usr/bin/tidy")) {
        tb::RunOptions o;
        o.program = "/usr/bin/tidy";
        o.args = {"-q", "-e", b.board.node.workFile("page.html")};
        tb::RunResult tidy = tb::runUnixTool(o);
        EXPECT_EQ(tidy.status, 0) << tidy.out << tidy.err;
        EXPECT_EQ(tidy.err, "");
    }
    for (int width : {375, 1280, 1920}) {
        SCOPED_TRACE(width);
        tb::writeFile(
            b.board.node.workFile("measure.html"),
            "<!DOCTYPE html><html><head><title>m</title></head><body style=\"margin:0\">"
            "<iframe id=\"f\" src=\"page.html\" style=\"border:0;height:4000px;width:" +
                std::to_string(width) +
                "px\"></iframe><pre id=\"out\">not loaded</pre><script>"
                "document.getElementById('f').onload = function () {"
                " var d = this.contentDocument, w = this.contentWindow;"
                " var card = d.getElementById('online'), table = card.querySelector('table');"
                " var style = getComputedStyle(card);"
                " var inner = card.clientWidth - parseFloat(style.paddingLeft) -"
                "  parseFloat(style.paddingRight);"
                " document.getElementById('out').textContent = ['fit',"
                "  d.documentElement.scrollWidth <= w.innerWidth,"
                "  Math.ceil(table.getBoundingClientRect().width) <= Math.ceil(inner),"
                "  card.scrollWidth <= card.clientWidth].join(' ');"
                "};</script></body></html>");
        tb::RunResult load = browser.run(
            b.board.node.workFile("measure.html"),
            {"--allow-file-access-from-files", "--virtual-time-budget=5000", "--dump-dom"});
        std::size_t at = load.out.find("<pre id=\"out\">");
        ASSERT_NE(at, std::string::npos) << load.out << load.err;
        EXPECT_EQ(load.out.substr(at + 14, load.out.find('<', at + 14) - at - 14),
                  "fit true true true")
            << "the page within the window; the table within its card";
    }
}

TEST(ViewerOnline, TheBulletinsEndWithWhoIsOnForCallers) {
    if (!haveFaketime()) GTEST_SKIP() << "faketime is not installed";
    OnlineBoard b;
    const std::string footer = b.board.node.workFile("footer.txt");
    tb::writeFile(footer, "BYE\r\n");
    const std::string onNow =
        "\r\n"
        "On now: 3 of 10 nodes in a call\r\n"
        "Node Caller                    Since    For\r\n"
        "---- ------------------------- ----- ------\r\n"
        "   1 in a call                 14:05   1:25\r\n"
        "   2 free\r\n"
        "   3 -\r\n"
        "   4 free\r\n"
        "   5 -\r\n"
        "   6 -\r\n"
        "   7 -\r\n"
        "   8 -\r\n"
        "   9 mail: FIDO HUB 2:240/1    13:00   2:30\r\n"
        "  11 LATE LARRY                16:00      -\r\n";
    for (const std::vector<std::string>& view :
         {std::vector<std::string>{"--bulletin"},
          std::vector<std::string>{"--bulletin", "--top", "3"}}) {
        SCOPED_TRACE(view.back());
        std::vector<std::string> args = view;
        args.insert(args.end(), {"--footer", footer, "--hide-user", "JOHN DOE"});
        tb::RunResult plain = b.view(args);
        args.push_back("--online");
        tb::RunResult with = b.view(args);
        ASSERT_EQ(plain.status, 0) << plain.err;
        ASSERT_EQ(with.status, 0) << with.err;
        // The section after the bulletin, before the board's own footer.
        const std::string body = plain.out.substr(0, plain.out.size() - 5);
        EXPECT_EQ(with.out, body + onNow + "BYE\r\n");
    }
    // With the board's colours: the same lines, each cell in its @X code.
    tb::RunResult color = b.view({"--bulletin", "--online", "--color"});
    ASSERT_EQ(color.status, 0) << color.err;
    EXPECT_NE(color.out.find("@X0BOn now: 3 of 10 nodes in a call"), std::string::npos)
        << color.out;
    EXPECT_NE(color.out.find("@X0FJOHN DOE"), std::string::npos);
}

#ifndef _WIN32
// A name that cannot be read as a log (a directory here) is said in its row,
// and the other nodes are shown as ever.
TEST(ViewerOnline, AnUnreadableLogStopsNoOtherNode) {
    if (!haveFaketime()) GTEST_SKIP() << "faketime is not installed";
    OnlineBoard b;
    std::filesystem::create_directory(b.log(10));
    tb::RunResult r = b.view({"--online"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("  10  caller log " + b.log(10) + " cannot be read: "), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(": 3 of 11 nodes in a call\n"), std::string::npos);
    EXPECT_NE(r.out.find("   9  mail: FIDO HUB 2:240/1    2026-12-22 13:00  2:30\n"),
              std::string::npos);
    tb::RunResult csv = b.view({"--online", "--csv"});
    EXPECT_NE(csv.out.find("\r\n10,unreadable,,,," + b.log(10) + ","), std::string::npos)
        << csv.out;
}
#endif
