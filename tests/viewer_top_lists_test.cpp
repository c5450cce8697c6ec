// The top callers as a board screen (--bulletin --top N --by WHAT), the
// last-callers bulletin's order (--by-start), and which views go together:
// each list recounted from the calls the file holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_util.h"
#include "viewer_fixture.h"

using namespace viewer_test;

namespace {

// Runs the statistics viewer on small caller files written to a temporary directory and holds its
// output against values worked out here. For the ranked list, recount builds the expected order
// from sampleCall while the viewer reads the file made by partlyFilled, so both must cover the
// same number of calls, which this constant fixes. The other tests set known times, frames or
// names and look for them in the output, or check the exact refusal of options that clash.
constexpr int kCalls = 20;

// A line with the board's @X codes taken out.
std::string withoutCodes(const std::string& line) {
    // The two characters after "@X" are dropped whatever they are, so "@X0FTop" becomes "Top".
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // The bound asks for two characters after "@X"; a code cut off at the end, such as "@X0",
        // is copied as text. Adding 3 here and 1 in the loop header steps over all four
        // characters.
        if (line.compare(i, 2, "@X") == 0 && i + 3 < line.size()) {
            i += 3;
            continue;
        }
        out += line[i];
    }
    return out;
}

struct Ranked {
    std::string user;
    std::int64_t value;
};

// The callers of partlyFilled(kCalls) that no hide option leaves out,
// ranked by what: most first, equal values by name.
std::vector<Ranked> recount(const std::string& by) {
    // The result holds one entry a call, not one a caller, which is enough because each sample
    // call has its own user name.
    std::vector<Ranked> out;
    for (int n = 1; n <= kCalls; ++n) {
        CallRecord r = sampleCall(n);
        // These two conditions must stay in step with the --hide-list and --hide-user options that
        // the ranking test passes, or the expected ranks shift.
        if (r.noShow == 4 || n == 6) continue;  // --hide-list 4, --hide-user
        // A word that matches none of the comparisons falls through to the time online. The byte
        // counts are widened before they are added, so the sum is made in 64 bits.
        std::int64_t v = by == "calls"       ? 1
                         : by == "downloads" ? r.downloads
                         : by == "uploads"   ? r.uploads
                         : by == "bytes"     ? std::int64_t{r.downloadBytes} + r.uploadBytes
                         : by == "messages"  ? r.messages
                                             : r.endTime - r.startTime;
        out.push_back({"CALLER NUMBER " + std::to_string(n), v});
    }
    // Equal values are ordered by name as text, so "CALLER NUMBER 10" comes before "CALLER NUMBER
    // 2". When ranking by calls every value is 1 and the names alone decide. Names are unique, so
    // the order is fully determined although std::sort is not stable.
    std::sort(out.begin(), out.end(), [](const Ranked& a, const Ranked& b) {
        return a.value != b.value ? a.value > b.value : a.user < b.user;
    });
    return out;
}

}  // namespace

TEST(ViewerTopLists, TopBulletinRanksTheCallersLeftIn) {
    tb::ScopedTempDir dir;
    tb::writeFile(dir.file("callerlg.dat"), partlyFilled(kCalls).bytes());
    struct Case {
        const char* by;
        const char* head;  // the ranked value's column; none for calls
        const char* words;
    } cases[] = {
        {"calls", nullptr, "calls"},          {"downloads", "Downloads", "downloads"},
        {"uploads", "Uploads", "uploads"},    {"bytes", "Bytes", "bytes sent and received"},
        {"messages", "Messages", "messages"}, {"time", "Online", "time online"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.by);
        // The name to hide is given in lower case while the expected names are in capitals, so the
        // option has to match regardless of case.
        tb::RunResult r =
            viewStats(dir.path, {"--bulletin", "--top", "5", "--by", c.by, "--hide-list", "4",
                                 "--hide-user", "caller number 6"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        std::vector<std::string> lines = screenLines(r.out, 79);
        // Title, dates, blank line, column heads, rule and five callers make 10. This has to be an
        // ASSERT, since the lines up to index 9 are read below.
        ASSERT_EQ(lines.size(), 10u) << r.out;
        EXPECT_NE(lines[0].find(std::string("The top 5 callers by ") + c.words), std::string::npos)
            << lines[0];
        EXPECT_NE(lines[1].find("1999-06-"), std::string::npos) << lines[1];
        EXPECT_EQ(lines[2], "");
        // Extraction skips leading blanks, so the first column may be indented; the rest of the
        // line is then searched for the other heads.
        std::istringstream head(lines[3]);
        std::string word, rest;
        head >> word;
        EXPECT_EQ(word, "Rank");
        std::getline(head, rest);
        EXPECT_NE(rest.find("User"), std::string::npos);
        if (c.head) {
            EXPECT_NE(rest.find(c.head), std::string::npos) << lines[3];
        }
        EXPECT_EQ(lines[4].find_first_not_of("- "), std::string::npos) << lines[4];
        std::vector<Ranked> expected = recount(c.by);
        for (std::size_t i = 0; i < 5; ++i) {
            std::istringstream row(lines[5 + i]);
            std::string rank, first, second, number, calls, value, unit;
            // A user name is three words, so it takes three extractions before the call count.
            // Ranked by calls, a row ends there, and value and unit stay empty.
            row >> rank >> first >> second >> number >> calls >> value >> unit;
            EXPECT_EQ(rank, std::to_string(i + 1));
            EXPECT_EQ(first + " " + second + " " + number, expected[i].user) << lines[5 + i];
            EXPECT_EQ(calls, "1");
            const std::string by = c.by;
            // The ranked value: as counted, in KiB for bytes, all 0:05 for time.
            std::string shown = by == "bytes" ? unit : value;
            // For bytes only the unit is compared, not the amount; the order of the names is what
            // checks that ranking.
            std::string wanted = by == "bytes"   ? "KiB"
                                 : by == "time"  ? "0:05"
                                 : by == "calls" ? ""
                                                 : std::to_string(expected[i].value);
            EXPECT_EQ(shown, wanted) << lines[5 + i];
        }
    }
}

TEST(ViewerTopLists, TopBulletinTakesTheBoardsLook) {
    tb::ScopedTempDir dir;
    tb::writeFile(dir.file("callerlg.dat"), partlyFilled(kCalls).bytes());
    // The @ codes in the header and footer are expected back byte for byte, so the viewer must
    // copy them and leave their expansion to the board.
    const std::string header = "@CLS@@X1FTop callers of @BOARDNAME@\r\n";
    const std::string footer = "@PAUSE@\r\n\x1a";
    tb::writeFile(dir.file("TOPHDR"), header);
    tb::writeFile(dir.file("TOPFTR"), footer);
    tb::RunResult plain = viewStats(dir.path, {"--top", "3", "--bulletin", "--by", "downloads"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out.find('@'), std::string::npos);
    tb::RunResult framed =
        viewStats(dir.path, {"--bulletin", "--top", "3", "--by", "downloads", "--color", "--header",
                             "TOPHDR", "--footer", "TOPFTR", "-o", "top.txt"});
    ASSERT_EQ(framed.status, 0) << framed.err;
    const std::string written = tb::readFile(dir.file("top.txt"));
    ASSERT_EQ(written.compare(0, header.size(), header), 0);
    // Without this check the unsigned subtractions below could wrap around when the output is
    // shorter than its frame.
    ASSERT_GE(written.size(), header.size() + footer.size());
    EXPECT_EQ(written.substr(written.size() - footer.size()), footer);
    std::string colored =
        written.substr(header.size(), written.size() - header.size() - footer.size());
    // Needed beside the comparison below, which would also pass if no colour code had been written
    // at all.
    EXPECT_NE(colored.find("@X0F"), std::string::npos);
    std::vector<std::string> coloredLines = screenLines(colored, 79);
    std::vector<std::string> plainLines = screenLines(plain.out, 79);
    ASSERT_EQ(coloredLines.size(), plainLines.size());
    for (std::size_t i = 0; i < plainLines.size(); ++i)
        EXPECT_EQ(withoutCodes(coloredLines[i]), plainLines[i]);
    // Without callers: said.
    tb::writeFile(dir.file("callerlg.dat"), partlyFilled(2).bytes());
    tb::RunResult none = viewStats(dir.path, {"--bulletin", "--top", "3", "--hide-user",
                                              "caller number 1", "--hide-user", "caller number 2"});
    ASSERT_EQ(none.status, 0) << none.err;
    std::vector<std::string> noneLines = screenLines(none.out, 79);
    ASSERT_FALSE(noneLines.empty());
    EXPECT_EQ(noneLines.back(), "No calls yet.");
    EXPECT_NE(noneLines[0].find("The top 0 callers by calls"), std::string::npos);
}

// Three callers whose calls ended in another order than they began: the
// bulletin lists them as they ended, or, with --by-start, as they began.
TEST(ViewerTopLists, BulletinByEndOrByStart) {
    tb::ScopedTempDir dir;
    StatsFixture f = partlyFilled(3);
    // Minutes since midnight: the slots run 23:00 to 23:10, 22:30 to 23:20 and 23:21 to 23:30.
    // Newest first, the ends give slots 2, 1, 0 and the starts give 2, 0, 1, so the two orders
    // differ in their last two places.
    const int starts[3] = {23 * 60, 22 * 60 + 30, 23 * 60 + 21};
    const int ends[3] = {23 * 60 + 10, 23 * 60 + 20, 23 * 60 + 30};
    for (std::size_t i = 0; i < 3; ++i) {
        f.slots[i].startTime = starts[i];
        f.slots[i].endTime = ends[i];
        // The number reads as year, day, month: 990006 + 1200 = 991206. One shared date leaves the
        // order to the times alone.
        f.slots[i].startDate = f.slots[i].endDate = 990006 + 100 * 12;  // 1999-06-12
    }
    tb::writeFile(dir.file("callerlg.dat"), f.bytes());
    auto times = [](const std::string& out) {
        std::vector<std::string> shown;
        // The date and its blank take 11 characters, so the five from index 11 on are the start
        // time, and a line that passes the prefix test is long enough for substr.
        for (const std::string& line : screenLines(out, 79))
            if (line.rfind("1999-06-12 ", 0) == 0) shown.push_back(line.substr(11, 5));
        return shown;
    };
    tb::RunResult byEnd = viewStats(dir.path, {"--bulletin"});
    ASSERT_EQ(byEnd.status, 0) << byEnd.err;
    EXPECT_EQ(times(byEnd.out), (std::vector<std::string>{"23:21", "22:30", "23:00"}));
    tb::RunResult byStart = viewStats(dir.path, {"--bulletin", "--by-start"});
    ASSERT_EQ(byStart.status, 0) << byStart.err;
    EXPECT_EQ(times(byStart.out), (std::vector<std::string>{"23:21", "23:00", "22:30"}));
    // The same callers and lines, only in another order.
    std::vector<std::string> a = screenLines(byEnd.out, 79), b = screenLines(byStart.out, 79);
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);
}

TEST(ViewerTopLists, WhichViewsGoTogether) {
    tb::ScopedTempDir dir;
    tb::writeFile(dir.file("callerlg.dat"), partlyFilled(4).bytes());
    // The message names the two options that clash, not simply the first two: --json is accepted
    // with --days, so in the first case it is --csv that is refused.
    struct Case {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"--days", "--json", "--csv"}, "only one view may be given (--days and --csv)"},
        {{"--user", "X", "--json"}, "only one view may be given (--user and --json)"},
        {{"--json", "--bulletin"}, "only one view may be given (--json and --bulletin)"},
        {{"--bulletin", "--days"}, "only one view may be given (--bulletin and --days)"},
        {{"--bulletin", "--top", "3", "--compact"},
         "option '--compact' does not go with --bulletin --top, which is one line a caller"},
        {{"--bulletin", "--top", "3", "--by-start"},
         "option '--by-start' goes only with --bulletin"},
        {{"--top", "3", "--color"}, "option '--color' goes only with --bulletin"},
        {{"--days", "--by-start"}, "option '--by-start' goes only with --bulletin"},
        {{"--top-days", "0"}, "option '--top-days': 0 is out of range (1 to 2147483647)"},
        {{"--top-months", "many"}, "option '--top-months' needs a whole number, not 'many'"},
        {{"--days", "--by", "time"},
         "option '--by' goes only with --top and --top-days and --top-months"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.args.back());
        tb::RunResult r = viewStats(dir.path, c.args);
        EXPECT_EQ(r.status, 2);
        // The whole error output is compared, so any additional warning fails the case too.
        EXPECT_EQ(r.err, std::string("tallyback-stats: ") + c.error +
                             "\nTry 'tallyback-stats --help' for more.\n");
        EXPECT_EQ(r.out, "");
    }
}

// A caller-typed control byte in the top list's CSV: '?' as in the calls'
// CSV, kept with --raw; the bulletin shows it as '?' too.
TEST(ViewerTopLists, TopRowsShowTypedBytesAsTheCallsCsvDoes) {
    tb::ScopedTempDir dir;
    StatsFixture f = partlyFilled(1);
    // The hex escape ends at '[', which is no hex digit, so the name holds the single byte 0x1b
    // followed by "[2J", the terminal sequence that clears the screen.
    setText(f.slots[0].user, kTextFieldSize, "EVIL\x1b[2J");
    tb::writeFile(dir.file("callerlg.dat"), f.bytes());
    tb::RunResult safe = viewStats(dir.path, {"--top", "1", "--csv"});
    ASSERT_EQ(safe.status, 0) << safe.err;
    // Starting the match with the line end before it pins rank 1 to the beginning of a row. Only
    // the control byte is replaced; the printable "[2J" stays.
    EXPECT_NE(safe.out.find("\r\n1,EVIL?[2J,1,"), std::string::npos) << safe.out;
    tb::RunResult raw = viewStats(dir.path, {"--csv", "--top", "1", "--raw"});
    ASSERT_EQ(raw.status, 0) << raw.err;
    EXPECT_NE(raw.out.find("\r\n1,EVIL\x1b[2J,1,"), std::string::npos) << raw.out;
    // JSON output does not accept --raw, so the combination ends as a usage error.
    tb::RunResult json = viewStats(dir.path, {"--top", "1", "--json", "--raw"});
    EXPECT_EQ(json.status, 2);
    tb::RunResult board = viewStats(dir.path, {"--bulletin", "--top", "1"});
    ASSERT_EQ(board.status, 0) << board.err;
    EXPECT_NE(board.out.find(" EVIL?[2J "), std::string::npos) << board.out;
}
