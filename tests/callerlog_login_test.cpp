// Login and logoff lines, one row per line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "callerlog/log_line.h"
#include "callerlog/login_lines.h"
#include "support/test_util.h"

namespace {

// The line as the locator hands it over: the 64-byte record, cut after column 62.
void loadLine(LogLine& line, const std::string& text) {
    std::string record = tb::logRecord(text);
    std::memcpy(line, record.data(), record.size());
    line[62] = '\0';
}

std::string padded(const std::string& text) { return tb::logRecord(text).substr(0, 62); }

// What "Line: %s" shows of a line: its text up to the first zero byte.
std::string printed(const std::string& text) { return padded(text).c_str(); }

struct LoginCase {
    const char* name;
    std::string line;
    bool accepted;
    std::int16_t type;
    std::int32_t startDate;
    std::int32_t startTime;
    std::string user;
    std::int32_t connectRate;
    std::string location;
    std::int16_t newUser;
    std::string lens;  // what follows "Line: <line>"
};

TEST(CallerlogLoginTest, LoginLines) {
    using namespace std::string_literals;
    const std::string longName33 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456";
    const LoginCase cases[] = {
        {"caller", "12-22-26 (14:05) (1) JOHN DOE (33600)  -  SPRINGFIELD, IL", true, 1, 262212,
         845, "JOHN DOE", 33600, "SPRINGFIELD, IL", 0, "Len: 8\nLen: 5\n"},
        // ')' in column 20, '(' in 33, ')' in 39: name 22-31, rate 34-38, location from 45.
        {"bracket columns", "01-02-03 (14:05) (1) ABCDEFGHIJ (28800)  -  CITY", true, 1, 30201, 845,
         "ABCDEFGHIJ", 28800, "CITY", 0, "Len: 10\nLen: 5\n"},
        // Time not bracketed: columns 10-14; the first ')' may stand in column 18.
        {"unbracketed time", "01-02-03 14:05 (1) ANNA (2400)  -  X", true, 1, 30201, 845, "ANNA",
         2400, "X", 0, "Len: 4\nLen: 4\n"},
        // Each group converted alone: " 2" is 2, "x1" and "ab" are 0; " 9" and " 7" in the time.
        {"odd groups", "x1- 2-ab ( 9: 7) (1) BOB (300)  -  HERE", true, 1, 200, 547, "BOB", 300,
         "HERE", 0, "Len: 3\nLen: 3\n"},
        {"new user", "12-22-26 (14:05) (1) NEW GUY (9600)  -  * NEW USER *", true, 1, 262212, 845,
         "NEW GUY", 9600, "* NEW USER *", 1, "Len: 7\nLen: 4\n"},
        {"new user, other case", "12-22-26 (14:05) (1) NEW GUY (9600)  -  * new user *", true, 1,
         262212, 845, "NEW GUY", 9600, "* new user *", 0, "Len: 7\nLen: 4\n"},
        {"rate with a blank", "12-22-26 (14:05) (1) X ( 2400)  -  Y", true, 1, 262212, 845, "X",
         2400, "Y", 0, "Len: 1\nLen: 5\n"},
        {"rate of letters", "12-22-26 (14:05) (1) X (FAST)  -  Y", true, 1, 262212, 845, "X", 0,
         "Y", 0, "Len: 1\nLen: 4\n"},
        // A 30-character name keeps its first 25; the Len line shows 30.
        {"long name", "12-22-26 (14:05) (1) ABCDEFGHIJKLMNOPQRSTUVWXYZ0123 (300)  -  Z", true, 1,
         262212, 845, "ABCDEFGHIJKLMNOPQRSTUVWXY", 300, "", 0, "Len: 30\nLen: 3\n"},
        // A 33-character location keeps its first 25.
        {"long location", "01-02-03 14:05 (1) X (9)     " + longName33, true, 1, 30201, 845, "X", 9,
         "ABCDEFGHIJKLMNOPQRSTUVWXY", 0, "Len: 1\nLen: 1\n"},
        {"incoming mail", "12-22-26 (03:00)  Beginning incoming mail transfer.", true, 2, 262212,
         180, "", 0, "", 0, ""},
        {"mail run", "12-22-26 (03:10)  Beginning mail run with 2:240/1", true, 3, 262212, 190, "",
         0, "", 0, ""},
        // The mail texts count only from column 19.
        {"mail text a column early", "12-22-26 (03:00) Beginning incoming mail transfer.", false, 1,
         262212, 180, "", 0, "", 0, ""},
        {"no ')' from column 18", "12-22-26 (14:05) JOHN DOE 33600", false, 1, 262212, 845, "", 0,
         "", 0, ""},
        {"no '(' after the ')'", "12-22-26 (14:05) (1) JOHN DOE 33600", false, 1, 262212, 845, "",
         0, "", 0, ""},
        // ')' in column 62: the '(' would have to lie past the line.
        {"')' in column 62", "12-22-26 (14:05) " + std::string(44, 'A') + ")", false, 1, 262212,
         845, "", 0, "", 0, ""},
        {"')' in column 61", "12-22-26 (14:05) " + std::string(43, 'A') + ")(", false, 1, 262212,
         845, "", 0, "", 0, ""},
        // '(' where the name would begin: empty name, length 0.
        {"'(' at the name", "12-22-26 (14:05) (1) (33600)  -  CITY", true, 1, 262212, 845, "",
         33600, "CITY", 0, "Len: 0\nLen: 5\n"},
        // No ')' after the rate: the rate text runs to column 62, no location.
        {"rate not closed", "12-22-26 (14:05) (1) JOHN DOE (33600", true, 1, 262212, 845,
         "JOHN DOE", 33600, "", 0, "Len: 8\nLen: 31\n"},
        // The location would end before it begins.
        {"no location", "12-22-26 (14:05) (1) JOHN DOE (33600)", true, 1, 262212, 845, "JOHN DOE",
         33600, "", 0, "Len: 8\nLen: 5\n"},
        // The rate's ')' in column 61: the location would begin past the line.
        {"location past the line", "12-22-26 (14:05) (1) " + longName33 + " (2400)X", true, 1,
         262212, 845, "ABCDEFGHIJKLMNOPQRSTUVWXY", 2400, "", 0, "Len: 33\nLen: 4\n"},
        // ')' in 60, '(' in 62: name of length -1 shown as 0, empty rate, nothing read past 62.
        {"'(' in column 62", "12-22-26 (14:05) " + std::string(42, 'A') + ") (", true, 1, 262212,
         845, "", 0, "", 0, "Len: 0\nLen: 0\n"},
        // A zero byte inside the line is one more byte: the brackets are found by
        // column, and the line is shown up to the zero byte.
        {"zero byte before the first ')'",
         "12-22-26 (14:05) (\0) JOHN DOE (33600)  -  SPRINGFIELD, IL"s, true, 1, 262212, 845,
         "JOHN DOE", 33600, "SPRINGFIELD, IL", 0, "Len: 8\nLen: 5\n"},
        {"zero byte in the rate", "12-22-26 (14:05) (1) JOHN DOE (3360\0)  -  SPRINGFIELD, IL"s,
         true, 1, 262212, 845, "JOHN DOE", 3360, "SPRINGFIELD, IL", 0, "Len: 8\nLen: 5\n"},
        {"rate not closed, zero byte in it", "12-22-26 (14:05) (1) JOHN DOE (33600\0 X"s, true, 1,
         262212, 845, "JOHN DOE", 33600, "", 0, "Len: 8\nLen: 31\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunState state;
        LogLine line;
        loadLine(line, c.line);
        std::string out;
        bool accepted = parseLoginLine(state, line, out);
        EXPECT_EQ(c.accepted, accepted);
        EXPECT_EQ("Line: " + printed(c.line) + c.lens, out);
        EXPECT_EQ(c.type, state.record.type);
        EXPECT_EQ(c.startDate, state.record.startDate);
        EXPECT_EQ(c.startTime, state.record.startTime);
        EXPECT_EQ(c.user, state.record.user);
        EXPECT_EQ(c.connectRate, state.record.connectRate);
        EXPECT_EQ(c.location, state.record.location);
        EXPECT_EQ(c.newUser, state.record.newUser);
        EXPECT_EQ(0, state.record.endDate);
        EXPECT_EQ('\0', state.record.user[25]);
        EXPECT_EQ('\0', state.record.location[25]);
    }
}

TEST(CallerlogLoginTest, MailLoginLeavesCallerFieldsAlone) {
    RunState state;
    std::strcpy(state.record.user, "EARLIER");
    std::strcpy(state.record.location, "PLACE");
    state.record.connectRate = 7;
    LogLine line;
    loadLine(line, "12-22-26 (03:00)  Beginning incoming mail transfer. (1) X (2)");
    std::string out;
    EXPECT_TRUE(parseLoginLine(state, line, out));
    EXPECT_EQ(2, state.record.type);
    EXPECT_STREQ("EARLIER", state.record.user);
    EXPECT_STREQ("PLACE", state.record.location);
    EXPECT_EQ(7, state.record.connectRate);
}

struct LogoffCase {
    const char* name;
    std::int16_t type;
    std::int32_t linkType;
    std::string line;
    std::int32_t endDate;
    std::int32_t endTime;
    std::uint8_t disconnect;
};

TEST(CallerlogLogoffTest, LogoffLines) {
    using namespace std::string_literals;
    const LogoffCase cases[] = {
        {"normal", 1, 0, "12-22-26 (14:31) JOHN DOE Off Normally", 262212, 871, 1},
        {"abnormal", 1, 0, "12-22-26 (14:31) JOHN DOE Carrier Lost", 262212, 871, 2},
        {"other case is not normal", 1, 0, "12-22-26 (14:31) JOHN DOE off normally", 262212, 871,
         2},
        {"at the end of the line", 1, 0, "12-22-26 14:31 " + std::string(35, 'x') + "Off Normally",
         262212, 871, 1},
        {"cut by column 62", 1, 0, "12-22-26 14:31 " + std::string(36, 'x') + "Off Normally",
         262212, 871, 2},
        {"zero byte before the words", 1, 0, "12-22-26 (14:31) JOHN\0DOE Off Normally"s, 262212,
         871, 1},
        {"PPP over normal", 1, 3, "12-23-26 (00:05) JOHN DOE Off Normally", 262312, 5, 3},
        {"SLIP over normal", 1, 4, "12-23-26 (00:05) JOHN DOE Off Normally", 262312, 5, 4},
        {"SLIP over abnormal", 1, 4, "12-23-26 (00:05) JOHN DOE Carrier Lost", 262312, 5, 4},
        {"incoming mail", 2, 0, "12-22-26 (03:04) Carrier Lost", 262212, 184, 1},
        {"mail run with a link", 3, 3, "12-22-26 (03:04) Carrier Lost", 262212, 184, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunState state;
        state.record.type = c.type;
        state.linkType = c.linkType;
        LogLine line;
        loadLine(line, c.line);
        std::string out;
        parseLogoffLine(state, line, out);
        EXPECT_EQ("Line: " + printed(c.line), out);
        EXPECT_EQ(c.endDate, state.record.endDate);
        EXPECT_EQ(c.endTime, state.record.endTime);
        EXPECT_EQ(c.disconnect, state.record.disconnect);
        EXPECT_EQ(0, state.record.startDate);
    }
}

}  // namespace
