// tallyback-stats --online on a real board (viewer_online_board.h): the
// terminal view, its rows as JSON and CSV against it, hidden users, the
// board's nodes from the history, a board with no node known, and no board
// configuration.  The page's and the bulletins' sections are in
// viewer_online_sections_test.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/test_util.h"
#include "viewer_fixture.h"
#include "viewer_online_board.h"

using namespace viewer_test;

namespace {

// The terminal view's lines by node, each past the node's number.
std::map<int, std::string> terminalRows(const std::string& out) {
    std::map<int, std::string> rows;
    // The leading line break ties the match to the start of a line. A view with no table, as for a
    // board with no node known, gives an empty map.
    std::size_t at = out.find("\nNode  Caller");
    if (at == std::string::npos) return rows;
    // Starting one past the match steps over its own line break, so this finds the end of the
    // heading and lands on the first row.
    at = out.find('\n', at + 1) + 1;
    while (at < out.size()) {
        std::size_t end = out.find('\n', at);
        std::string line = out.substr(at, end - at);
        // The number is right-aligned in four columns and two blanks follow, so "  11  LATE LARRY"
        // gives 11 and "LATE LARRY". A second row for the same node would replace the first and
        // show up as a wrong count in the comparison of the forms.
        rows[std::stoi(line.substr(0, 4))] = line.substr(6);
        // Relies on each row ending in a line break: after the last one this equals the size of
        // the text and the loop ends.
        at = end + 1;
    }
    return rows;
}

std::vector<std::string> csvFields(const std::string& line) {
    // Starts with one empty field, so the result has one more field than there are separating
    // commas, and empty ones are kept: "a,,b," gives four.
    std::vector<std::string> fields{""};
    bool quoted = false;
    for (char c : line) {
        // Quotes only switch the state and are never stored, so a comma between them stays in its
        // field. A doubled quote switches twice and leaves nothing behind.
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
    // The line break and four blanks tell a row's brace from the one that opens the document.
    // Together with the brace they are the 6 characters skipped below.
    while ((at = out.find("\n    {", at)) != std::string::npos) {
        // The row ends at the first closing brace, so this reader works only while no value holds
        // one.
        std::size_t end = out.find("}", at);
        std::string row = out.substr(at + 6, end - at - 6);
        std::map<std::string, std::string> values;
        std::size_t p = 0;
        // On each pass p stands on the opening quote of a key. With "node": 1, "state": "on" the
        // key's closing quote is at 5, the value at 8 and the comma at 9, so the next pass starts
        // at 11.
        while (p < row.size()) {
            std::size_t keyEnd = row.find("\": ", p + 1);
            std::string key = row.substr(p + 1, keyEnd - p - 1);
            std::size_t v = keyEnd + 3;
            std::size_t vEnd = row.find(',', v);
            // A path or a name may hold a comma, so a string's end is found by its closing quote
            // instead. An escape is stepped over as a pair, so that an escaped quote does not end
            // the string.
            if (row[v] == '"') {
                vEnd = v + 1;
                while (row[vEnd] != '"') vEnd += row[vEnd] == '\\' ? 2 : 1;
                ++vEnd;
            }
            // A number or null that comes last in the row has no comma after it.
            if (vEnd == std::string::npos) vEnd = row.size();
            std::string value = row.substr(v, vEnd - v);
            // Only strings lose their quotes, so afterwards the text "null" and a real null look
            // the same.
            if (value.front() == '"') value = jsonText(value.substr(1, value.size() - 2));
            values[key] = value;
            // Steps over the comma and the blank. After the last value this passes the end of the
            // row, which ends the loop.
            p = vEnd + 2;
        }
        rows[std::stoi(values["node"])] = values;
        at = end;
    }
    return rows;
}

}  // namespace

// Compares the whole terminal view at once, with one row for each state the board was set up in,
// and then the board's files before and after.
TEST(ViewerOnline, SaysEveryNodeInWordsAndNeverTouchesTheLogs) {
    if (!haveFaketime()) GTEST_SKIP() << "faketime is not installed";
    OnlineBoard b;
    // Taken once the board is complete, so that a later difference can come only from the view.
    const auto before = b.board.node.snapshot();
    tb::RunResult r = b.view({"--online"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The paths are put in through log() because they depend on where the test's board lies. An
    // empty log counts as no call yet, not as damage, and node 4 is free because its logoff line
    // is enough without a separator after it. In node 7's log the login line is the first after
    // the separator, and its CR LF was overwritten with blanks.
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

// Reads the three forms back into rows by node and checks them field by field against each other,
// so a value that differs in one form is found without a full copy of each output.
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
    // Collects only lines that end in CR LF, the line ending the CSV form is expected to use.
    for (std::size_t at = 0, end; (end = csv.out.find("\r\n", at)) != std::string::npos;
         at = end + 2)
        lines.push_back(csv.out.substr(at, end - at));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "node,state,user,since,minutes,log,problem");
    // The first line holds the column names. Equal counts here, with the lookups by node below,
    // keep a row that only one form has from going unnoticed.
    ASSERT_EQ(lines.size() - 1, shown.size());
    ASSERT_EQ(fromJson.size(), shown.size());

    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> f = csvFields(lines[i]);
        // Stops the test before the fixed indexes up to 6 could reach past the end.
        ASSERT_EQ(f.size(), 7u) << lines[i];
        const int node = std::stoi(f[0]);
        SCOPED_TRACE("node " + f[0]);
        ASSERT_TRUE(shown.count(node));
        ASSERT_TRUE(fromJson.count(node));
        // A copy, because reading by [] may insert. A key the row does not have then reads as an
        // empty text, which differs from both "null" and a real value.
        std::map<std::string, std::string> j = fromJson.at(node);
        const std::string& line = shown.at(node);
        EXPECT_EQ(j["state"], f[1]);
        EXPECT_EQ(j["log"], f[5]);
        EXPECT_EQ(f[5], b.log(node));
        if (f[1] == "on") {
            // The caller, the start and the minutes the terminal line shows.
            EXPECT_EQ(line.rfind(f[2], 0), 0u) << line;
            EXPECT_EQ(j["user"], f[2]);
            // The data forms have a T between date and time where the terminal has a blank:
            // position 10 in 2026-12-22T14:05.
            std::string since = f[3];
            since[10] = ' ';
            // The columns are counted without the node's number. The start of the call is at 26
            // and takes 16 characters, and after two blanks the duration begins at 44.
            EXPECT_EQ(line.substr(26, 16), since);
            EXPECT_EQ(j["since"], f[3]);
            // Empty minutes mean a call that starts after the view's clock, as on node 11; JSON
            // says null and the terminal says it in words.
            if (f[4].empty()) {
                EXPECT_EQ(j["minutes"], "null");
                EXPECT_EQ(line.substr(44), "its start is after now");
            } else {
                const int minutes = std::stoi(f[4]);
                EXPECT_EQ(j["minutes"], f[4]);
                // Hours are not padded but minutes are: 85 gives 1:25 and 65 would give 1:05.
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
            // CSV leaves the field empty where JSON has null.
            EXPECT_EQ(j["problem"], f[6].empty() ? "null" : f[6]);
            // Checked in both directions: a free node's line begins with "free", and no other
            // state's line does.
            EXPECT_EQ(line.find("free") == 0, f[1] == "free") << line;
        }
    }
    // Node 1 from its own log: 14:05 to 15:30.
    EXPECT_NE(csv.out.find("\r\n1,on,JOHN DOE,2026-12-22T14:05,85,"), std::string::npos);
}

// Hiding takes away the name, not the row: the start and the duration stay, so the node is still
// seen to be busy. The name is given in lower case first, which shows that case does not matter.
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
    // The user field is empty here, without the words the terminal view puts in its place.
    EXPECT_NE(csv.out.find("\r\n1,on,,2026-12-22T14:05,85,"), std::string::npos) << csv.out;
    // A no-show list names the caller as it will name the stored call.
    tb::writeFile(b.board.node.workFile("noshow.4"), "LATE LARRY\n");
    tb::RunResult listed = b.view({"--online", "--hide-list", "4"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("  11  (a user left out)         2026-12-22 16:00"),
              std::string::npos)
        << listed.out;
    // The list names only the caller of node 11, so node 1 keeps its name.
    EXPECT_NE(listed.out.find("   1  JOHN DOE "), std::string::npos);
    // The name was put into noshow.4, so asking for list 3 must leave nobody out.
    EXPECT_EQ(b.view({"--online", "--hide-list", "3"}).out.find("left out"), std::string::npos);
}

// A node that only the history knows (its old log imported, its own log
// gone) is the board's too.
TEST(ViewerOnline, TheHistorysNodesAreTheBoards) {
    if (!haveFaketime()) GTEST_SKIP() << "faketime is not installed";
    OnlineBoard b;
    // The history is set up first, so that the import below has one to add to.
    ASSERT_EQ(b.view({"--history-init"}).status, 0);
    const std::string old = b.board.node.workFile("old.log");
    tb::writeFile(
        old,
        tb::callerLog({"*", loginLine(kDay - 86400, "OLD OLLIE", "X"),
                       SimBoard::logDate(kDay - 86400 + 600) + " OLD OLLIE Off Normally", "*"}));
    // The file is called old.log, which says nothing of a node, so the number is given as an
    // option.
    tb::RunResult imported = b.view({"--import", "--node", "12", old});
    ASSERT_EQ(imported.status, 0) << imported.out << imported.err;
    tb::RunResult r = b.view({"--online"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The ten nodes of the board and node 12. The imported call was logged off the day before, so
    // the number in a call stays at 3.
    EXPECT_NE(r.out.find(": 3 of 11 nodes in a call\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n  12  no caller log: " + b.log(12) + " is missing\n"),
              std::string::npos)
        << r.out;
}

// A new board: a statistics file with no call yet and no caller log made.
TEST(ViewerOnline, ABoardWithNoNodeKnownSaysWhereItLooked) {
    if (!haveFaketime()) GTEST_SKIP() << "faketime is not installed";
    // A bare node instead of an OnlineBoard, which would bring stored calls and logs with it.
    // PCBDAT must therefore be set by hand below.
    tb::Node node;
    tb::writeFile(node.workFile("callerlg.dat"), StatsFixture().bytes());
    const std::vector<std::string> env{"PCBDAT=" + node.pcbdat};
    tb::RunResult r = node.view({"--online"}, clockAt(kNow), env);
    ASSERT_EQ(r.status, 0) << r.err;
    // With no row to show, the view gives the path it searched, so that a wrong board
    // configuration can be recognised.
    EXPECT_EQ(r.out,
              "On now at 2026-12-22 15:30: no node known\nNo call is stored and no caller "
              "log (" +
                  node.board + "/CALLER followed by a node's number) was found.\n");
    tb::RunResult json = node.view({"--online", "--json"}, clockAt(kNow), env);
    // The forms for other programs keep their shape without rows: an empty list here and the line
    // of column names alone in the CSV.
    EXPECT_EQ(json.out,
              "{\n  \"version\": 1,\n  \"view\": \"online\",\n  \"now\": "
              "\"2026-12-22T15:30\",\n  \"rows\": []\n}\n");
    tb::RunResult csv = node.view({"--online", "--csv"}, clockAt(kNow), env);
    EXPECT_EQ(csv.out, "node,state,user,since,minutes,log,problem\r\n");
    tb::RunResult page = node.view({"--html", "--online"}, clockAt(kNow), env);
    // The section closes right after its sentence, with no empty table.
    EXPECT_NE(page.out.find("<section id=\"online\"><h2>On now</h2><p>At 2026-12-22 15:30: no "
                            "node known.</p></section>"),
              std::string::npos);
}

// The views need PCBDAT to find the logs, and each form must stop with the same message when it is
// of no use.
TEST(ViewerOnline, WithoutTheBoardConfigurationItSaysSo) {
    if (!haveFaketime()) GTEST_SKIP() << "faketime is not installed";
    OnlineBoard b;
    const std::string missing = b.board.node.board + "/nothing.dat";
    // A PCBDAT that is set but empty counts as not set. One that names a file which is not there
    // gets a reason of its own, with the path.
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
        // Calls the node's view directly, because the board's own view() passes a good PCBDAT with
        // each call.
        tb::RunResult r = b.board.node.view(c.args, clockAt(kNow), c.env);
        EXPECT_EQ(r.status, 1);
        // No half-made page, bulletin or JSON may come out before the error.
        EXPECT_EQ(r.out, "");
        // The manual page test looks for this same sentence with %s in place of the reason, so a
        // new wording has to be made in both tests and in the page.
        EXPECT_EQ(r.err, "tallyback-stats: No board configuration (" + c.why +
                             "): the caller logs cannot be found; set PCBDAT to the board "
                             "configuration, as the runs have it, to see who is on\n");
    }
}

#ifndef _WIN32
// A name that cannot be read as a log (a directory here) is said in its row,
// and the other nodes are shown as ever.
TEST(ViewerOnline, AnUnreadableLogStopsNoOtherNode) {
    if (!haveFaketime()) GTEST_SKIP() << "faketime is not installed";
    OnlineBoard b;
    // A directory under the name of node 10's log exists, so the node counts as known, but it
    // cannot be read as a file.
    std::filesystem::create_directory(b.log(10));
    tb::RunResult r = b.view({"--online"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Matched only up to the colon, since the reason after it is left open here.
    EXPECT_NE(r.out.find("  10  caller log " + b.log(10) + " cannot be read: "), std::string::npos)
        << r.out;
    // Node 10 raises the nodes from 10 to 11 but is not counted as being in a call.
    EXPECT_NE(r.out.find(": 3 of 11 nodes in a call\n"), std::string::npos);
    EXPECT_NE(r.out.find("   9  mail: FIDO HUB 2:240/1    2026-12-22 13:00  2:30\n"),
              std::string::npos);
    tb::RunResult csv = b.view({"--online", "--csv"});
    // User, since and minutes are the three empty fields before the log's path. The match stops at
    // the comma before the problem, whose wording is again left open.
    EXPECT_NE(csv.out.find("\r\n10,unreadable,,,," + b.log(10) + ","), std::string::npos)
        << csv.out;
}
#endif
