// tallyback-stats --html: the page for statistics files made by real runs
// (new, partly filled, wrapped, a stale current day) and for hostile names,
// checked as HTML by Python's html.parser and HTML Tidy (where installed),
// and loaded in headless Chromium:
// its rendered text must hold the file's numbers, no script may run, and
// screenshots at 1280 and 375 pixels (and a printed PDF) are kept under the
// build directory (screenshots/) to be looked at.
//
// Chromium is found as viewer_browser.h finds it; without it the browser
// checks are skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "record/call_record.h"
#include "support/test_util.h"
#include "support/unix_tool.h"
#include "viewer_board.h"
#include "viewer_browser.h"
#include "viewer_fixture.h"

using namespace viewer_test;

namespace {

// The page checked by tests/viewer_html_check.py; its problems, or "".
std::string htmlCheck(const std::string& page, const std::string& title,
                      const std::vector<std::string>& texts) {
    tb::RunOptions o;
    o.program = "/usr/bin/python3";
    o.args = {std::string(TALLYBACK_SOURCE_DIR) + "/tests/viewer_html_check.py", page, "--title",
              title};
    for (const std::string& t : texts) o.args.insert(o.args.end(), {"--text", t});
    tb::RunResult r = tb::runUnixTool(o);
    return r.status == 0 ? "" : r.out + r.err;
}

// What HTML Tidy, where installed, finds wrong with the page (it validates
// HTML5 markup, SVG included): "" when nothing.
std::string tidyCheck(const std::string& page) {
    if (!tb::haveUnixTool("/usr/bin/tidy")) return "";
    tb::RunOptions o;
    o.program = "/usr/bin/tidy";
    o.args = {"-q", "-e", page};
    tb::RunResult r = tb::runUnixTool(o);
    return r.status == 0 && r.err.empty() ? "" : r.out + r.err;
}

// The rendered text of a DOM: tags taken out, the five entities put back,
// blanks run together.
std::string renderedText(const std::string& dom) {
    std::string out;
    bool inTag = false;
    for (char c : dom) {
        if (c == '<')
            inTag = true;
        else if (c == '>') {
            inTag = false;
            out += ' ';
        } else if (!inTag)
            out += c;
    }
    const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
    for (const auto& [from, to] : entities)
        for (std::size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + 1))
            out.replace(at, std::string(from).size(), to);
    std::string squeezed;
    for (char c : out) {
        if ((c == ' ' || c == '\n') && (squeezed.empty() || squeezed.back() == ' ')) continue;
        squeezed += c == '\n' ? ' ' : c;
    }
    return squeezed;
}

// A count as the page writes it: thousands apart with a narrow no-break space.
std::string grouped(std::size_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += "\xe2\x80\xaf";
        out += digits[i];
    }
    return out;
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The tags of a serialized DOM: in its text every '<' is written &lt;, so
// each '<' opens a tag.
std::vector<std::string> tagsOf(const std::string& dom) {
    std::vector<std::string> tags;
    for (std::size_t at = dom.find('<'); at != std::string::npos; at = dom.find('<', at + 1))
        tags.push_back(dom.substr(at, dom.find('>', at) - at + 1));
    return tags;
}

// What a loaded page may not show: a script that ran, or markup that a name
// smuggled in.
void expectNothingRan(const tb::RunResult& load, const std::string& dom) {
    for (const std::string& tag : tagsOf(dom)) {
        EXPECT_NE(tag.rfind("<script", 0), 0u) << tag;
        EXPECT_NE(tag.rfind("<img", 0), 0u) << tag;
        // No event handler: " on" starts no attribute.
        for (std::size_t at = tag.find(" on"); at != std::string::npos;
             at = tag.find(" on", at + 1)) {
            std::size_t end = tag.find_first_of("= >", at + 1);
            EXPECT_TRUE(end == std::string::npos || tag[end] != '=') << tag;
        }
    }
    EXPECT_EQ(load.err.find("CONSOLE"), std::string::npos) << load.err;
    EXPECT_EQ(load.err.find("Refused to"), std::string::npos) << load.err;
}

}  // namespace

// The harness sees a script that runs: a page of the test's own making with
// a script (and no policy) changes its DOM and logs to the console.  So the
// checks below could fail.
TEST(ViewerHtml, BrowserCatchesAScriptThatRuns) {
    Browser browser;
    if (browser.program.empty()) GTEST_SKIP() << kNoBrowser;
    tb::ScopedTempDir dir;
    tb::writeFile(dir.file("ran.html"),
                  "<!DOCTYPE html><html><head><title>t</title></head><body><p id=p>quiet</p>"
                  "<script>document.getElementById('p').textContent='it ran';"
                  "console.log('script ran')</script></body></html>");
    tb::RunResult load = browser.run(dir.file("ran.html"), {"--dump-dom"});
    EXPECT_NE(load.out.find("it ran"), std::string::npos) << load.out;
    EXPECT_NE(load.err.find("CONSOLE"), std::string::npos) << load.err;
    EXPECT_NE(htmlCheck(dir.file("ran.html"), "t", {}), "");
    if (tb::haveUnixTool("/usr/bin/tidy")) {
        tb::writeFile(
            dir.file("bad.html"),
            "<!DOCTYPE html><html><head><title>t</title></head><body><p><div></body></html>");
        EXPECT_NE(tidyCheck(dir.file("bad.html")), "");
    }
}

// Names and places that try to become markup show as text, in the page's
// source and in the browser.
TEST(ViewerHtml, HostileNamesShowAsText) {
    if (!tb::haveUnixTool("/usr/bin/python3")) GTEST_SKIP() << "python3 is not installed";
    const std::pair<std::string, std::string> hostile[] = {
        {"<script>alert(1)</script>", "\"><img src=x onerror=al"},
        {"</td></tr></table><h1>X", "' onmouseover='alert(1)"},
        {"A&amp;B &lt;i&gt;", "<!-- -->]]><![CDATA["},
        {"J\x81RGEN M\x94LLER", "K\x99LN \xe1\x9b\xab"},
        {"CTRL\x1b[2J\x07", "<style>*{}</style>"},
    };
    StatsFixture f = partlyFilled(static_cast<int>(std::size(hostile)));
    for (std::size_t i = 0; i < std::size(hostile); ++i) {
        setText(f.slots[i].user, kTextFieldSize, hostile[i].first);
        setText(f.slots[i].location, kTextFieldSize, hostile[i].second);
    }
    tb::ScopedTempDir dir;
    tb::writeFile(dir.file("callerlg.dat"), f.bytes());
    const std::string title = "<b>Tom & Jerry's</b> \"BBS\"";
    tb::RunResult r = viewStats(dir.path, {"--html", "--title", title, "-o", "page.html"});
    ASSERT_EQ(r.status, 0) << r.err;
    // As text, in UTF-8, control bytes as '?'.
    const std::vector<std::string> shown = {"<script>alert(1)</script>",
                                            "\"><img src=x onerror=al",
                                            "</td></tr></table><h1>X",
                                            "' onmouseover='alert(1)",
                                            "A&amp;B &lt;i&gt;",
                                            "<!-- -->]]><![CDATA[",
                                            "JüRGEN MöLLER",
                                            "KÖLN ß¢½",
                                            "CTRL?[2J?",
                                            "<style>*{}</style>"};
    EXPECT_EQ(htmlCheck(dir.file("page.html"), title, shown), "");
    EXPECT_EQ(tidyCheck(dir.file("page.html")), "");

    Browser browser;
    if (browser.program.empty()) GTEST_SKIP() << kNoBrowser;
    tb::RunResult load = browser.run(dir.file("page.html"), {"--dump-dom"});
    ASSERT_NE(load.out.find("</html>"), std::string::npos) << load.err;
    expectNothingRan(load, load.out);
    std::string text = renderedText(load.out);
    for (const std::string& s : shown) EXPECT_NE(text.find(s), std::string::npos) << s;
    EXPECT_EQ(count(load.out, "<h1>"), 1u);  // only the page's own heading
    EXPECT_EQ(browser.screenshot(dir.file("page.html"), "hostile-1280", 1280), 1280u);
    EXPECT_EQ(browser.screenshot(dir.file("page.html"), "hostile-375", 375), 375u);
    // It prints: the print layout makes a PDF.
    std::string pdf = std::string(TALLYBACK_BINARY_DIR) + "/screenshots/hostile.pdf";
    browser.run(dir.file("page.html"), {"--no-pdf-header-footer", "--print-to-pdf=" + pdf});
    EXPECT_EQ(tb::readFile(pdf).substr(0, 5), "%PDF-");
}

// Pages of boards run for real: their numbers, as the browser renders them,
// are the file's and the sessions'.
TEST(ViewerHtml, PagesOfRealBoardsShowTheirNumbers) {
    if (!haveFaketime()) GTEST_SKIP() << "faketime is not installed";
    if (!tb::haveUnixTool("/usr/bin/python3")) GTEST_SKIP() << "python3 is not installed";
    Browser browser;
    struct Case {
        const char* name;
        int days, perDay;
        bool stale;  // viewed two days after the last call
        bool shoot;  // keep screenshots
    } cases[] = {
        {"new", 1, 1, false, false},
        {"partly-filled", 3, 12, false, false},
        {"stale", 5, 12, true, false},
#ifndef _WIN32
        // 1,104 runs: minutes under Wine.
        {"wrapped", 46, 24, false, true},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimBoard board;
        std::int64_t first = utcSeconds(2026, 11, 1);
        for (const Session& s : simulatedDays(first, c.days, c.perDay)) {
            tb::RunResult stored = board.store(s);
            ASSERT_EQ(stored.status, 0) << stored.out << stored.err;
        }
        std::vector<Session> stored = board.sessions;
        if (stored.size() > 1001) stored.erase(stored.begin(), stored.end() - 1001);
        std::int64_t lastDay = first + 86400 * (c.days - 1);
        std::int64_t at = lastDay + (c.stale ? 2 * 86400 + 36000 : 86399);
        tb::RunResult r =
            board.view({"--html", "-o", "index.html", "--title", "Node statistics"}, at);
        ASSERT_EQ(r.status, 0) << r.err;
        std::string page = board.node.workFile("index.html");

        // The day the sessions were counted per day and hour, and the last 20
        // callers, newest first.
        // And by weekday, with the caller sessions that lost carrier per day.
        std::map<std::string, std::pair<int, int>> perDay;
        std::map<int, std::pair<int, int>> perHour, perWeekday;
        std::map<std::string, int> carrierLost;
        for (const Session& s : stored) {
            const std::string day = utcText(s.start).substr(0, 10);
            auto& d = perDay[day];
            (s.mail ? d.second : d.first) += 1;
            auto& h = perHour[static_cast<int>(s.start / 3600 % 24)];
            (s.mail ? h.second : h.first) += 1;
            auto& w = perWeekday[static_cast<int>((s.start / 86400 + 3) % 7)];
            (s.mail ? w.second : w.first) += 1;
            carrierLost[day] += !s.mail && !s.normal;
        }
        std::vector<std::string> texts = {"Node statistics", "Calls stored",
                                          grouped(stored.size())};
        int listed = 0;
        for (auto it = stored.rbegin(); it != stored.rend() && listed < 20; ++it) {
            if (it->mail) continue;
            texts.push_back(utcText(it->start).substr(0, 16));
            ++listed;
        }
        EXPECT_EQ(htmlCheck(page, "Node statistics", texts), "");
        EXPECT_EQ(tidyCheck(page), "");
        if (browser.program.empty()) continue;

        tb::RunResult load = browser.run(page, {"--dump-dom"});
        ASSERT_NE(load.out.find("</html>"), std::string::npos) << load.err;
        expectNothingRan(load, load.out);
        std::string text = renderedText(load.out);
        // Each figure of the board says what it is over (the text of each
        // tag ends in a blank here).
        EXPECT_NE(text.find("Calls stored , in the ring " + grouped(stored.size()) + " "),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("Time online , the ring's calls "), std::string::npos);
        EXPECT_NE(text.find("Calls per day , the ring's calls "), std::string::npos);
        EXPECT_NE(text.find("Slots in the ring " + grouped(1001) + " "), std::string::npos);
        EXPECT_NE(text.find("Best days , since the file was made "), std::string::npos);
        EXPECT_NE(text.find(listed == 1 ? std::string("The last caller ")
                                        : "The last " + std::to_string(listed) + " callers"),
                  std::string::npos);
        // The tables beside the charts: one row a day, one an hour.
        for (const auto& [day, n] : perDay)
            EXPECT_NE(text.find(" " + day + " " + std::to_string(n.first) + " " +
                                std::to_string(n.second) + " "),
                      std::string::npos)
                << day;
        for (int h = 0; h < 24; ++h) {
            char hour[32];
            std::snprintf(hour, sizeof hour, "%02d:00 to %02d:59 %d %d ", h, h, perHour[h].first,
                          perHour[h].second);
            EXPECT_NE(text.find(hour), std::string::npos) << hour;
        }
        const char* const weekdays[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                        "Friday", "Saturday", "Sunday"};
        for (int w = 0; w < 7; ++w)
            EXPECT_NE(text.find(std::string(" ") + weekdays[w] + " " +
                                std::to_string(perWeekday[w].first) + " " +
                                std::to_string(perWeekday[w].second) + " "),
                      std::string::npos)
                << weekdays[w];
        int lost = 0;
        for (const auto& [day, n] : carrierLost) {
            EXPECT_NE(load.out.find("<title>" + day + ": " + std::to_string(n) +
                                    (n == 1 ? " carrier loss<" : " carrier losses<")),
                      std::string::npos)
                << day;
            lost += n;
        }
        EXPECT_NE(text.find(" " + grouped(static_cast<std::size_t>(lost)) + " carrier losses in "),
                  std::string::npos);
        // Every bar says its numbers on hover: the page's title, the five
        // charts' and one a bar (a day in three of them, an hour, a weekday).
        EXPECT_EQ(count(load.out, "<title>"), 1 + 5 + 24 + 7 + 3 * perDay.size());
        EXPECT_EQ(text.find("Callers: no session on ") != std::string::npos, c.stale) << text;
        if (c.shoot) {
            EXPECT_EQ(browser.screenshot(page, std::string(c.name) + "-1280", 1280), 1280u);
            EXPECT_EQ(browser.screenshot(page, std::string(c.name) + "-375", 375), 375u);
            EXPECT_EQ(browser.screenshot(page, std::string(c.name) + "-1280-dark", 1280, true),
                      1280u);
        }
    }
}

// The page fits every width from a phone's up, with the widest names,
// places and numbers the file holds and a history of twelve months: the
// whole page is no wider than the window (the screen readers' tables
// included), the last callers' table fits its card with nothing to scroll,
// on a phone each call folds into its card, no chart's labels run into one
// another, and the chart of calls per day scrolls on a phone and opens at
// the newest day.  Measured in the browser by a page of the test's own,
// which frames the statistics page at each width.
TEST(ViewerHtml, PageFitsEveryWidth) {
    Browser browser;
    if (browser.program.empty()) GTEST_SKIP() << kNoBrowser;
    StatsFixture f = partlyFilled(28);
    for (int i = 0; i < 28; ++i) {
        CallRecord& r = f.slots[static_cast<std::size_t>(i)];
        setText(r.user, kTextFieldSize, std::string(24, 'W') + std::to_string(i % 10));
        setText(r.location, kTextFieldSize, std::string(25, 'M'));
        r.connectRate = INT32_MIN;
        r.node = -32768;
        r.downloads = r.uploads = -32768;
        r.downloadBytes = r.uploadBytes = INT32_MIN;
        // Twelve months, 2025-09 to 2026-08, the log's date numbers
        // (year * 10000 + day * 100 + month).
        int month = 9 + i * 12 / 28;
        r.startDate = r.endDate = (month > 12 ? 26 : 25) * 10000 + 1500 + (month - 1) % 12 + 1;
    }
    tb::ScopedTempDir dir;
    tb::writeFile(dir.file("callerlg.dat"), f.bytes());
    ASSERT_EQ(viewStats(dir.path, {"--history-init"}).status, 0);
    tb::RunResult r = viewStats(dir.path, {"--html", "-o", "page.html"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string page = tb::readFile(dir.file("page.html"));
    ASSERT_NE(page.find("Calls per month from 2025-09 to 2026-08"), std::string::npos) << page;
    for (int width : {375, 1280, 1920}) {
        SCOPED_TRACE(width);
        tb::writeFile(
            dir.file("measure.html"),
            "<!DOCTYPE html><html><head><title>m</title></head><body style=\"margin:0\">"
            "<iframe id=\"f\" src=\"page.html\" style=\"border:0;height:4000px;width:" +
                std::to_string(width) +
                "px\"></iframe><pre id=\"out\">not loaded</pre><script>"
                "document.getElementById('f').onload = function () {"
                " var d = this.contentDocument, w = this.contentWindow;"
                " var card = d.getElementById('last'), table = d.querySelector('table.calls');"
                " var style = getComputedStyle(card);"
                " var inner = card.clientWidth - parseFloat(style.paddingLeft) -"
                "  parseFloat(style.paddingRight);"
                " var wrap = d.querySelector('#last .scroll');"
                " var chart = d.querySelector('#per-day .scroll').getBoundingClientRect();"
                " var bars = d.querySelectorAll('#chart-days rect.callers');"
                " var bar = bars[bars.length - 1].getBoundingClientRect();"
                // The labels under the bars, left to right, each clear of the one before.
                " var apart = true, labels = 0;"
                " d.querySelectorAll('svg').forEach(function (svg) {"
                "  var last = null;"
                "  svg.querySelectorAll('text[text-anchor=middle]').forEach(function (t) {"
                "   var box = t.getBoundingClientRect(); ++labels;"
                "   if (last && box.left < last.right + 2) apart = false;"
                "   last = box; });"
                " });"
                " document.getElementById('out').textContent = ['fit',"
                "  d.documentElement.scrollWidth <= w.innerWidth,"
                "  Math.ceil(table.getBoundingClientRect().width) <= Math.ceil(inner),"
                "  wrap.scrollWidth <= wrap.clientWidth,"
                "  bar.left >= chart.left - 1 && bar.right <= chart.right + 1,"
                "  apart, labels > 30].join(' ');"
                "};</script></body></html>");
        tb::RunResult load = browser.run(
            dir.file("measure.html"),
            {"--allow-file-access-from-files", "--virtual-time-budget=5000", "--dump-dom"});
        std::size_t at = load.out.find("<pre id=\"out\">");
        ASSERT_NE(at, std::string::npos) << load.out << load.err;
        EXPECT_EQ(load.out.substr(at + 14, load.out.find('<', at + 14) - at - 14),
                  "fit true true true true true true")
            << "the page within the window; the table within its card, with nothing to "
               "scroll; the newest bar in sight; the labels apart";
    }
    EXPECT_EQ(browser.screenshot(dir.file("page.html"), "widest-375", 375), 375u);
}

// A page for the public: search engines are asked to leave it out, places
// may be left out, and its dates are absolute with the moment it was made,
// as it is read long after.
TEST(ViewerHtml, PublicPageLeavesOutPlacesAndSaysWhenItWasMade) {
    if (!tb::haveFaketime()) GTEST_SKIP() << "faketime is not installed";
    StatsFixture f = partlyFilled(3);
    setText(f.slots[2].location, kTextFieldSize, "SECRET TOWN");
    tb::ScopedTempDir dir;
    tb::writeFile(dir.file("callerlg.dat"), f.bytes());
    // The file's current day is 2024-02-10; the page is made two days later.
    tb::RunResult r =
        viewStats(dir.path, {"--html", "--hide-place"}, {tb::kFaketime, "2024-02-12 23:13:00"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("<meta name=\"robots\" content=\"noindex, nofollow\">"),
              std::string::npos);
    EXPECT_EQ(r.out.find("SECRET TOWN"), std::string::npos);
    EXPECT_EQ(r.out.find("<th>Place</th>"), std::string::npos);
    EXPECT_EQ(r.out.find("data-label=\"Place\""), std::string::npos);
    EXPECT_NE(r.out.find("Made 2024-02-12 23:13 from callerlg.dat"), std::string::npos);
    EXPECT_NE(r.out.find("Callers: no session on 2024-02-12 up to 2024-02-12 23:13, when this "
                         "page was made; the last was on 2024-02-10."),
              std::string::npos)
        << r.out;
    for (const char* relative : {"today", "yesterday", "days ago"})
        EXPECT_EQ(r.out.find(relative), std::string::npos) << relative;
    tb::RunResult placed = viewStats(dir.path, {"--html"});
    EXPECT_NE(placed.out.find("SECRET TOWN"), std::string::npos);
}
