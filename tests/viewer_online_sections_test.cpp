// tallyback-stats --online with the other views (viewer_online_board.h):
// which go together, the page's "on now" section (its width measured in
// headless Chromium) and the bulletins' "on now" lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_util.h"
#include "support/unix_tool.h"
#include "viewer_browser.h"
#include "viewer_online_board.h"

using namespace viewer_test;

// Checks what --online adds to other views: which options it may be joined with, the section it
// puts into the HTML page, the fit of that section in a real browser, and the lines it puts at the
// end of the bulletins. Each test builds its own OnlineBoard, whose logs are written before the
// first view, and asks for views at the same fixed moment, which is why faketime is needed. Where
// it can, a test runs the same view with and without --online and requires that nothing but the
// section differs.
TEST(ViewerOnline, GoesWithThePageAndTheBulletinsOnly) {
    if (!haveFaketime()) GTEST_SKIP() << "faketime is not installed";
    OnlineBoard b;
    // The arguments need at least two entries, since the trace reads the first two. The error is
    // the text between the program's name and the help hint, and stays empty for a status of 0.
    // The pairs show that --top clashes with --online alone but is accepted once --bulletin is
    // there, and that a clash names the views in the order given.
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
    // Shows that the section comes from --online and is not a part of the page anyway.
    EXPECT_EQ(plain.out.find("id=\"online\""), std::string::npos);
    const std::size_t start = page.out.find("<section id=\"online\">");
    ASSERT_NE(start, std::string::npos);
    // The 10 is the length of the closing tag, which is kept in the section so that the comparison
    // at the end can cut out the whole of it.
    const std::string section =
        page.out.substr(start, page.out.find("</section>", start) + 10 - start);
    // A search backwards from position 0 can match only at the start, so this is a test for a
    // prefix. The three in a call are nodes 1, 9 and 11; the ten are nodes 1 to 9 and 11.
    EXPECT_EQ(section.rfind("<section id=\"online\"><h2>On now</h2><p>At 2026-12-22 15:30: 3 of "
                            "10 nodes in a call.</p>",
                            0),
              0u)
        << section;
    // The whole row is matched in one piece, so the order of the cells, their labels and their
    // classes are fixed too. From 14:05 to 15:30 is 85 minutes, shown as 1:25.
    EXPECT_NE(section.find("<tr><td data-label=\"Node\" class=\"n\"><span>1</span></td><td "
                           "data-label=\"Caller\" class=\"name\"><span>JOHN DOE</span></td><td "
                           "data-label=\"Since\" class=\"when\"><span>2026-12-22 14:05</span></td>"
                           "<td data-label=\"For\" class=\"n\"><span>1:25</span></td></tr>"),
              std::string::npos)
        << section;
    // A node without a caller has one cell in place of Caller, Since and For, hence the span of 3.
    EXPECT_NE(section.find("<tr><td data-label=\"Node\" class=\"n\"><span>2</span></td><td "
                           "data-label=\"State\" class=\"name\" colspan=\"3\"><span>free</span>"),
              std::string::npos);
    EXPECT_NE(section.find(" is damaged: it holds 30 bytes, less than one line of 64</span></td>"),
              std::string::npos);
    // Node 11 logged in at 16:00, half an hour after the view's clock, so no duration can be
    // given.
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
    // Replaces node 1's log, so that its caller has 25 of the letter W, a very wide one in
    // proportional type.
    b.board.node.writeCallerLog(
        1, {"*", loginLine(kDay + 14 * 3600 + 300, std::string(25, 'W'), "SPRINGFIELD, IL")});
    tb::RunResult r = b.view({"--html", "--online", "-o", "page.html"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string page = b.board.node.read("page.html");
    // If the name had been shortened on its way to the page, the measurements below would pass
    // without having tried the wide case.
    ASSERT_NE(page.find("class=\"name\"><span>" + std::string(25, 'W') + "</span>"),
              std::string::npos);
    // An extra check that does not skip the test: without tidy the widths are still measured.
    if (tb::haveUnixTool("/usr/bin/tidy")) {
        tb::RunOptions o;
        o.program = "/usr/bin/tidy";
        o.args = {"-q", "-e", b.board.node.workFile("page.html")};
        tb::RunResult tidy = tb::runUnixTool(o);
        // tidy exits with 1 for warnings and 2 for errors, so 0 rules out both.
        EXPECT_EQ(tidy.status, 0) << tidy.out << tidy.err;
        EXPECT_EQ(tidy.err, "");
    }
    for (int width : {375, 1280, 1920}) {
        SCOPED_TRACE(width);
        // Inside the frame the page sees the frame's width as its window, so the browser's own
        // window size plays no part. The text "not loaded" stays if the script never gets to
        // measure, and then fails the comparison. Both widths are rounded up so that fractions of
        // a pixel do not count: a table of 340.4 in a card of 340.2 gives 341 on both sides.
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
        // The script reads into a framed file, which Chromium refuses for file pages without the
        // first flag. The time budget gives the frame time to load before the document is dumped.
        tb::RunResult load = browser.run(
            b.board.node.workFile("measure.html"),
            {"--allow-file-access-from-files", "--virtual-time-budget=5000", "--dump-dom"});
        std::size_t at = load.out.find("<pre id=\"out\">");
        ASSERT_NE(at, std::string::npos) << load.out << load.err;
        // The opening tag is 14 characters long, so the text runs from there to the next angle
        // bracket.
        EXPECT_EQ(load.out.substr(at + 14, load.out.find('<', at + 14) - at - 14),
                  "fit true true true")
            << "the page within the window; the table within its card";
    }
}

TEST(ViewerOnline, TheBulletinsEndWithWhoIsOnForCallers) {
    if (!haveFaketime()) GTEST_SKIP() << "faketime is not installed";
    OnlineBoard b;
    const std::string footer = b.board.node.workFile("footer.txt");
    // These are 5 bytes, the number cut from the end of the plain bulletin below; a different
    // footer needs a different number there.
    tb::writeFile(footer, "BYE\r\n");
    // Callers get less than the board's own view tells: a missing, empty or damaged log is a bare
    // dash, with no path or reason. Node 1's caller is hidden by the options below and becomes "in
    // a call", and node 11, whose start lies ahead of the clock, has a dash for its duration.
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
        // Given to both runs, so that --online is their only difference.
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
    // No user is hidden in this run, so node 1 shows the caller's name where the bulletins above
    // say "in a call".
    EXPECT_NE(color.out.find("@X0FJOHN DOE"), std::string::npos);
}
