// The bulletin that the board shows its callers: what caller-typed text can
// do to the board's display engine, widths, line ends, and which callers it
// lists.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "support/test_util.h"
#include "viewer_fixture.h"

using namespace viewer_test;

namespace {

// The start of a call as every view shows it: "1999-06-02 00:53".
std::string callStartOf(const CallRecord& r) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d",
                  1900 + r.startDate / 10000 % 100 + (r.startDate / 10000 < 69 ? 100 : 0),
                  r.startDate % 100, r.startDate / 100 % 100, r.startTime / 60, r.startTime % 60);
    return text;
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// The line as a caller sees it: the board's @X codes taken out.  Fails for
// any '@' that does not start such a code.
std::string visible(const std::string& line, bool codesAllowed) {
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '@') {
            out += line[i];
            continue;
        }
        bool code = codesAllowed && i + 3 < line.size() && line[i + 1] == 'X' &&
                    isHex(line[i + 2]) && isHex(line[i + 3]);
        EXPECT_TRUE(code) << "an '@' that is no colour code of ours: " << line;
        i += 3;
    }
    return out;
}

StatsFixture withCallers(const std::vector<std::pair<std::string, std::string>>& callers) {
    StatsFixture f = partlyFilled(static_cast<int>(callers.size()));
    for (std::size_t i = 0; i < callers.size(); ++i) {
        setText(f.slots[i].user, kTextFieldSize, callers[i].first);
        setText(f.slots[i].location, kTextFieldSize, callers[i].second);
        f.slots[i].type = Caller;
    }
    return f;
}

}  // namespace

TEST(ViewerBulletin, CallerTypedTextCannotActOnTheBoardScreen) {
    const std::vector<std::pair<std::string, std::string>> hostile = {
        {"@X4F@CLS@PETER", "@BEEP@"},
        {"@@@", "A@"},
        {"@x0fLOW", "@X"},
        {"\x1b[2J@CLS@\x07", "TAB\tCR\rLF\n\x7f"},
        {std::string(25, '@'), "@USER@@HANGUP@"},
        {"M\x81LLER @ HOME", "K\x94LN"},
    };
    // Each text as the screen must show it: '?' for every '@' and control byte.
    auto safe = [](std::string text) {
        for (char& c : text)
            if (c == '@' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
        return text;
    };
    tb::ScopedTempDir dir;
    tb::writeFile(dir.file("callerlg.dat"), withCallers(hostile).bytes());
    for (bool color : {false, true}) {
        SCOPED_TRACE(color ? "--color" : "plain");
        std::vector<std::string> args = {"--bulletin"};
        if (color) args.push_back("--color");
        tb::RunResult r = viewStats(dir.path, args);
        ASSERT_EQ(r.status, 0) << r.err;
        std::string shown;
        for (const std::string& line : screenLines(r.out)) {
            std::string v = visible(line, color);
            EXPECT_LE(v.size(), 79u) << v;
            for (unsigned char c : v) EXPECT_GE(c, 0x20) << v;
            EXPECT_NE(static_cast<unsigned char>(v.empty() ? 'x' : v.back()), ' ')
                << "trailing blank: " << v;
            shown += v + "\n";
        }
        for (const auto& [user, place] : hostile) {
            EXPECT_NE(shown.find(safe(user)), std::string::npos) << safe(user) << "\n" << shown;
            EXPECT_NE(shown.find(safe(place)), std::string::npos) << safe(place);
        }
        // CP437 bytes stay as they are.
        EXPECT_NE(r.out.find("M\x81LLER ? HOME"), std::string::npos);
        if (color) {
            EXPECT_NE(r.out.find("@X0F?X4F?CLS?PETER"), std::string::npos) << r.out;
            EXPECT_EQ(r.out.substr(r.out.size() - 6), "@X07\r\n");
        }
    }
}

// No value is cut: with the widest values the fields hold, the location goes
// to a line of its own and every value still shows whole within 79 columns.
TEST(ViewerBulletin, WidestValuesShowWhole) {
    struct Case {
        const char* name;
        std::int16_t node;
        std::int32_t rate;
        std::string user, place;
        bool oneLine;
    } cases[] = {
        {"usual", 3, 33600, "JOHN DOE", "SPRINGFIELD, IL", true},
        {"seven-digit rate, long names", 12, 1200000, "ALEXANDRA WILHELMINA DOES",
         "NORTH SPRINGFIELD, ILLINO", false},
        {"widest of all", -32768, INT32_MIN, std::string(25, 'U'), std::string(25, 'L'), false},
        {"short names, widest numbers", 32767, INT32_MAX, "AL", "ROME", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StatsFixture f = withCallers({{c.user, c.place}});
        f.slots[0].node = c.node;
        f.slots[0].connectRate = c.rate;
        tb::ScopedTempDir dir;
        tb::writeFile(dir.file("callerlg.dat"), f.bytes());
        tb::RunResult r = viewStats(dir.path, {"--bulletin"});
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> rows = screenLines(r.out);
        for (const std::string& row : rows) EXPECT_LE(row.size(), 79u) << row;
        ASSERT_EQ(rows.size(), c.oneLine ? 5u : 6u) << r.out;
        const std::string& first = rows[4];
        EXPECT_EQ(first.rfind(callStartOf(f.slots[0]), 0), 0u) << first;
        for (const std::string& value : {std::to_string(c.node), c.user, std::to_string(c.rate)})
            EXPECT_NE(first.find(value), std::string::npos) << value << " in " << first;
        const std::string& placeLine = c.oneLine ? first : rows[5];
        EXPECT_NE(placeLine.find(c.place), std::string::npos) << r.out;
        if (!c.oneLine) {
            EXPECT_EQ(placeLine.find(c.place), first.find(c.user)) << r.out;
        }
    }
}

TEST(ViewerBulletin, HidesChosenListsUsersAndMailOnRequest) {
    StatsFixture f = withCallers(
        {{"ANNA", "A"}, {"BOB", "B"}, {"Carl Charlie", "C"}, {"DORA", "D"}, {"FIDO HUB", "H"}});
    f.slots[1].noShow = 4;
    f.slots[3].noShow = 7;
    f.slots[4].type = IncomingMail;
    f.slots[4].connectRate = 0;
    tb::ScopedTempDir dir;
    tb::writeFile(dir.file("callerlg.dat"), f.bytes());
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> listed;  // newest first
    } cases[] = {
        {{}, {"DORA", "Carl Charlie", "BOB", "ANNA"}},
        {{"--include-mail"}, {"FIDO HUB", "DORA", "Carl Charlie", "BOB", "ANNA"}},
        {{"--hide-list", "4"}, {"DORA", "Carl Charlie", "ANNA"}},
        {{"--hide-list", "4,7"}, {"Carl Charlie", "ANNA"}},
        {{"--hide-list", "4", "--hide-list", "7"}, {"Carl Charlie", "ANNA"}},
        {{"--hide-user", "carl charlie", "--hide-user", "ANNA"}, {"DORA", "BOB"}},
        {{"--hide-user", "CARL"}, {"DORA", "Carl Charlie", "BOB", "ANNA"}},
        {{"-n", "2", "--hide-list", "7"}, {"Carl Charlie", "BOB"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("--bulletin");
        tb::RunResult r = viewStats(dir.path, args);
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> rows = screenLines(r.out);
        ASSERT_EQ(rows.size(), 4 + c.listed.size()) << r.out;
        for (std::size_t i = 0; i < c.listed.size(); ++i)
            EXPECT_NE(rows[4 + i].find(" " + c.listed[i] + " "), std::string::npos) << rows[4 + i];
        bool mail = c.listed.front() == "FIDO HUB";
        EXPECT_NE(rows[0].find(mail ? "The last 5 calls"
                                    : "The last " + std::to_string(c.listed.size()) + " callers"),
                  std::string::npos)
            << rows[0];
        if (mail) {
            EXPECT_EQ(rows[4].substr(rows[4].size() - 4), "mail");
        }
    }
}

// Ten callers with the widest names fit an 80x25 screen with a line to spare
// for the board's prompt: two lines a caller within 24 lines, and with
// --compact one line each, the location cut to what fits.  0x9B, which an
// 8-bit terminal takes for CSI, never reaches the screen.
TEST(ViewerBulletin, TenCallersFitTwentyFourLines) {
    std::vector<std::pair<std::string, std::string>> callers;
    for (int i = 0; i < 10; ++i)
        callers.push_back({std::string(24, 'U') + std::to_string(i % 10),
                           "\x9B"
                           "2J" +
                               std::string(22, 'L') + std::to_string(i)});
    StatsFixture f = withCallers(callers);
    for (CallRecord& r : f.slots)
        if (r.type == Caller) r.connectRate = 1200000;
    tb::ScopedTempDir dir;
    tb::writeFile(dir.file("callerlg.dat"), f.bytes());
    for (bool compact : {false, true}) {
        for (bool color : {false, true}) {
            SCOPED_TRACE(std::string(compact ? "compact" : "two lines") + (color ? " color" : ""));
            std::vector<std::string> args = {"--bulletin"};
            if (compact) args.push_back("--compact");
            if (color) args.push_back("--color");
            tb::RunResult r = viewStats(dir.path, args);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out.find('\x9B'), std::string::npos);
            std::vector<std::string> rows = screenLines(r.out);
            EXPECT_EQ(rows.size(), compact ? 14u : 24u) << r.out;
            for (const std::string& row : rows) EXPECT_LE(visible(row, color).size(), 79u) << row;
            // Every caller's name whole, on a line of its own.
            for (int i = 0; i < 10; ++i)
                EXPECT_NE(r.out.find(callers[static_cast<std::size_t>(i)].first),
                          std::string::npos);
            if (compact) {
                EXPECT_NE(rows[4].find("?2JLLLL"), std::string::npos) << rows[4];
            }
        }
    }
}

// The board's own header and footer files frame the bulletin byte for byte,
// @-codes, line ends and all; a missing one is said in words, nothing written.
TEST(ViewerBulletin, HeaderAndFooterArePassedThroughAsWritten) {
    tb::ScopedTempDir dir;
    tb::writeFile(dir.file("callerlg.dat"), withCallers({{"ANNA", "ROME"}}).bytes());
    const std::string header = "@CLS@@X1FWelcome to @BOARDNAME@\r\n\x1b[0m\xb0\xb1\xb2\r\n";
    const std::string footer = "@X07Press @X0FEnter@X07 to go on@PAUSE@\r\n\x1a";
    tb::writeFile(dir.file("LASTHDR"), header);
    tb::writeFile(dir.file("LASTFTR"), footer);
    tb::RunResult plain = viewStats(dir.path, {"--bulletin"});
    tb::RunResult framed = viewStats(
        dir.path, {"--bulletin", "--header", "LASTHDR", "--footer", "LASTFTR", "-o", "out.txt"});
    EXPECT_EQ(framed.status, 0) << framed.err;
    EXPECT_EQ(tb::readFile(dir.file("out.txt")), header + plain.out + footer);
    // Never written over its own header or footer.
    tb::RunResult over =
        viewStats(dir.path, {"--bulletin", "--footer", "LASTFTR", "-o", "LASTFTR"});
    EXPECT_EQ(over.status, 2);
    EXPECT_NE(over.err.find("it is the bulletin's footer"), std::string::npos) << over.err;
    EXPECT_EQ(tb::readFile(dir.file("LASTFTR")), footer);
    tb::RunResult missing = viewStats(dir.path, {"--bulletin", "--header", "NOHDR", "-o", "x.txt"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "tallyback-stats: cannot read NOHDR: no such file\n");
    EXPECT_FALSE(tb::fileExists(dir.file("x.txt")));
}
