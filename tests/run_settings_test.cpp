/*
 * Checks how run settings are read from text: a lenient decimal reader, the narrowing of a number
 * to 16 bits, the start time's text form and the board configuration reader. Each configuration
 * case writes a whole file into its own temporary directory and calls readBoardConfig with a node
 * number. The caller log name comes from read 30 and the credit divisor from read 221, so the
 * helpers build files whose lines fall exactly there.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "record/decimal.h"
#include "run/settings.h"
#include "support/test_util.h"
#include "util/coding.h"

namespace {

// Leading blanks and one sign are accepted, then digits count up to the first other character.
// Without a digit at that point the value is 0, so "- 5" gives 0: no blank may follow the sign.
TEST(DecimalValueTest, Table) {
    struct Case {
        const char* text;
        std::int32_t value;
    } cases[] = {
        {"3", 3},
        {"  12x", 12},
        {"\t-25", -25},
        {"+7", 7},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"- 5", 0},
        {"007", 7},
        {"2147483647", 2147483647},
        {"4294967297", 1},  // wraps at 32 bits
        {"-2147483648", INT32_MIN},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value, decimalValue(c.text)) << '"' << c.text << '"';
}

// A skipped blank uses up part of the limit: " 59" limited to 2 characters gives 5, not 59.
TEST(DecimalValueTest, LengthLimitedNeverLooksPastTheGroup) {
    EXPECT_EQ(1, decimalValue("123", 1));
    EXPECT_EQ(5, decimalValue(" 59", 2));
    EXPECT_EQ(0, decimalValue("ab", 2));
}

TEST(NodeNumberTest, KeepsTheLow16BitsSigned) {
    // 70000 - 65536 = 4464.
    EXPECT_EQ(4464, wrapTo16(decimalValue("70000")));
    EXPECT_EQ(-32768, wrapTo16(32768));
    EXPECT_EQ(-1, wrapTo16(decimalValue("-1")));
}

TEST(StartTimeTest, WritesTheBoardsDateForm) {
    std::tm t{};
    t.tm_wday = 0;
    t.tm_mon = 0;
    t.tm_mday = 5;
    t.tm_hour = 14;
    t.tm_min = 3;
    t.tm_sec = 7;
    t.tm_year = 97;
    EXPECT_EQ("Sun Jan  5 14:03:07 1997", formatStartTime(t));
    // The weekday name follows tm_wday and is not worked out from the date: 31 December 2026 is a
    // Thursday, yet 6 must give Sat.
    t.tm_wday = 6;
    t.tm_mon = 11;
    t.tm_mday = 31;
    t.tm_hour = 0;
    t.tm_min = 0;
    t.tm_sec = 0;
    t.tm_year = 126;
    EXPECT_EQ("Sat Dec 31 00:00:00 2026", formatStartTime(t));
}

// The expected name is read 30 with the node number appended. The expected divisor is read 221
// divided by 10, rounded toward zero, with 1 in place of 0: 25 gives 2, -25 gives -2, and both 5
// and "abc" give 1.
struct ConfigCase {
    const char* name;
    std::string file;
    std::int16_t node;
    std::string callerLogName;
    std::int32_t creditDivisor;
};

std::string linesOf(int count, const std::string& eol) {
    std::string s;
    for (int i = 1; i <= count; ++i) s += "L" + std::to_string(i) + eol;
    return s;
}

TEST(BoardConfigTest, Table) {
    std::string l29 = linesOf(29, "\r\n");
    auto withLines = [&](const std::string& line30, const std::string& line221,
                         const std::string& eol) {
        std::string s = linesOf(29, eol) + line30 + eol;
        // 29 lines, line30 and these 190 fillers make 220, which puts line221 in its place.
        for (int n = 31; n <= 220; ++n) s += "x" + eol;
        return s + line221 + eol + "after" + eol;
    };
    std::string longLine(300, 'A');
    // A 300-character 30th line: read 30 is its first 255 characters, read 31
    // its rest, so read 221 is the file's 220th line.
    std::string longFile = l29 + longLine + "\r\n";
    for (int n = 31; n <= 219; ++n) longFile += "x\r\n";
    longFile += "70\r\n99\r\n";

    ConfigCase cases[] = {
        {"crlf", withLines("C:\\PCB\\CALLER", "25", "\r\n"), 3, "C:\\PCB\\CALLER3", 2},
        {"lf", withLines("/bbs/CALLER", "5", "\n"), 1, "/bbs/CALLER1", 1},
        {"negative", withLines("CALLER", "-25", "\r\n"), -4, "CALLER-4", -2},
        {"empty30", withLines("", "100", "\r\n"), 12, "12", 10},
        {"text221", withLines("LOG", "abc", "\r\n"), 0, "LOG0", 1},
        {"long30", longFile, 2, std::string(254, 'A') + "2", 7},
        // Fewer lines than needed: the last line read stays in place.
        {"short", "first\r\nlast\r\n", 1, "last1", 1},
        {"empty", "", 5, "5", 1},
        // A 40-line file: read 221 keeps line 40.
        {"forty", l29 + "LOG\r\n" + linesOf(9, "\r\n") + "30\r\n", 2, "LOG2", 3},
        // Line 30 is the last and has no line end: its last character goes.
        {"last-30-unended", l29 + "C:\\LOG\\CALLERX", 1, "C:\\LOG\\CALLER1", 1},
        {"lone-cr", withLines("CALL\rER", "30", "\r\n"), 1, "CALL\rER1", 3},
        // A Ctrl-Z ends the file, as DOS and OS/2 editors write it.
        {"ctrl-z-at-end", withLines("C:\\PCB\\CALLER", "25", "\r\n") + "\x1A", 3,
         "C:\\PCB\\CALLER3", 2},
        {"ctrl-z-ends-the-text", "first\r\nlast\r\n\x1A" + withLines("JUNK", "90", "\r\n"), 1,
         "last1", 1},
    };
    for (const auto& c : cases) {
        tb::ScopedTempDir dir;
        tb::writeFile(dir.file("board.dat"), c.file);
        Settings settings;
        settings.boardConfigPath = dir.file("board.dat");
        ASSERT_TRUE(readBoardConfig(settings, c.node)) << c.name;
        EXPECT_EQ(c.callerLogName, settings.callerLogName) << c.name;
        EXPECT_EQ(c.creditDivisor, settings.creditDivisor) << c.name;
    }
}

TEST(BoardConfigTest, MissingFileIsReported) {
    tb::ScopedTempDir dir;
    Settings settings;
    settings.boardConfigPath = dir.file("none.dat");
    EXPECT_FALSE(readBoardConfig(settings, 1));
}

}  // namespace
