// Finding and reading the last session, on real caller-log files.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "callerlog/session_locator.h"
#include "support/test_util.h"

namespace {

const std::string kSeparator(62, '*');

const char* const kLoginA = "12-22-26 (14:05) (1) JOHN DOE (33600)  -  SPRINGFIELD, IL";
const char* const kEvent = "14:20 Message Left: Msg# 1022 to SYSOP";
const char* const kLogoffA = "12-22-26 (14:31) JOHN DOE Off Normally";
const char* const kLoginB = "12-23-26 (09:00) (1) ANNA SMITH (28800)  -  ANYTOWN, NY";
const char* const kLogoffB = "12-23-26 (09:10) ANNA SMITH Off Normally";

std::string shown(const char* line) { return "Line: " + tb::logRecord(line).substr(0, 62); }

struct Session {
    SessionResult result;
    std::string out;
    RunState state;
};

Session readLog(const std::string& path) {
    Session s;
    s.state.creditDivisor = 1;
    SessionRead read = readSession(s.state, path);
    s.result = read.outcome;
    s.out = read.text;
    return s;
}

Session readBytes(const std::string& bytes) {
    tb::ScopedTempDir dir;
    tb::writeFile(dir.file("CALLER1"), bytes);
    return readLog(dir.file("CALLER1"));
}

// A session of events event lines, between two separators, after earlier lines.
std::vector<std::string> sessionWith(int events, std::vector<std::string> earlier = {}) {
    std::vector<std::string> lines = std::move(earlier);
    lines.push_back("*");
    lines.push_back(kLoginA);
    for (int i = 0; i < events; ++i) lines.push_back(kEvent);
    lines.push_back(kLogoffA);
    lines.push_back("*");
    return lines;
}

TEST(CallerlogLocatorTest, FindsTheSessionBetweenTheLastTwoSeparators) {
    // The log's end is read 64 records at a time.
    const std::vector<std::string> earlier = {"*", kLoginB, kLogoffB};
    struct Case {
        const char* name;
        std::string prefix;  // bytes before the records
        std::vector<std::string> lines;
        std::uint32_t logStart;
        std::uint32_t logEnd;
        std::int16_t messages;
        const char* user;
        std::string out;
    } cases[] = {
        {"five records",
         "",
         {"*", kLoginA, kEvent, kLogoffA, "*"},
         64,
         256,
         1,
         "JOHN DOE",
         shown(kLoginA) + "Len: 8\nLen: 5\n" + shown(kLogoffA)},
        // The blank-start line before the login line is passed over.
        {"blank before the login line",
         "",
         {"*", "      Message Left: not counted", kLoginA, kLogoffA, "*"},
         64,
         256,
         0,
         "JOHN DOE",
         shown(kLoginA) + "Len: 8\nLen: 5\n" + shown(kLogoffA)},
        // After the login line a blank-start line is an event line.
        {"blank after the login line",
         "",
         {"*", kLoginA, "      Message Left: counted", kLogoffA, "*"},
         64,
         256,
         1,
         "JOHN DOE",
         shown(kLoginA) + "Len: 8\nLen: 5\n" + shown(kLogoffA)},
        {"logoff right after login",
         "",
         {"*", kLoginA, kLogoffA, "*"},
         64,
         192,
         0,
         "JOHN DOE",
         shown(kLoginA) + "Len: 8\nLen: 5\n" + shown(kLogoffA)},
        // Earlier sessions are never reached.
        {"last of three",
         "",
         {"*", kLoginB, kLogoffB, "*", kLoginB, kEvent, kLogoffB, "*", kLoginA, kEvent, kEvent,
          kLogoffA, "*"},
         512,
         768,
         2,
         "JOHN DOE",
         shown(kLoginA) + "Len: 8\nLen: 5\n" + shown(kLogoffA)},
        // No separator at the end: the session before the last separator.
        {"no separator at the end",
         "",
         {"*", kLoginA, kLogoffA, "*", kLoginB, kLogoffB},
         64,
         192,
         0,
         "JOHN DOE",
         shown(kLoginA) + "Len: 8\nLen: 5\n" + shown(kLogoffA)},
        // 61 '*' and one other character is an event line, not a separator.
        {"almost a separator",
         "",
         {"*", kLoginA, std::string(61, '*') + "x", kLogoffA, "*"},
         64,
         256,
         0,
         "JOHN DOE",
         shown(kLoginA) + "Len: 8\nLen: 5\n" + shown(kLogoffA)},
        // 330 bytes: the first 10 are never read, every position is 10 more.
        {"330 bytes",
         std::string(10, '*'),
         {"*", kLoginA, kEvent, kLogoffA, "*"},
         74,
         266,
         1,
         "JOHN DOE",
         shown(kLoginA) + "Len: 8\nLen: 5\n" + shown(kLogoffA)},
        {"330 bytes, separator-like remainder",
         "*********\n",
         {"*", kLoginA, kEvent, kLogoffA, "*"},
         74,
         266,
         1,
         "JOHN DOE",
         shown(kLoginA) + "Len: 8\nLen: 5\n" + shown(kLogoffA)},
        // 65 records: the opening separator is the one record of the second read.
        {"opening separator alone in the second read", "", sessionWith(61), 64, 4096, 61,
         "JOHN DOE", shown(kLoginA) + "Len: 8\nLen: 5\n" + shown(kLogoffA)},
        {"opening separator last of the second read", "", sessionWith(61, earlier), 256, 4288, 61,
         "JOHN DOE", shown(kLoginA) + "Len: 8\nLen: 5\n" + shown(kLogoffA)},
        {"session over three reads", std::string(10, 'x'), sessionWith(140, earlier), 266, 9354,
         140, "JOHN DOE", shown(kLoginA) + "Len: 8\nLen: 5\n" + shown(kLogoffA)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session s = readBytes(c.prefix + tb::callerLog(c.lines));
        EXPECT_EQ(SessionResult::Read, s.result);
        EXPECT_EQ(c.out, s.out);
        EXPECT_EQ(c.logStart, s.state.record.logStart);
        EXPECT_EQ(c.logEnd, s.state.record.logEnd);
        EXPECT_EQ(c.messages, s.state.record.messages);
        EXPECT_STREQ(c.user, s.state.record.user);
        EXPECT_EQ(262212, s.state.record.startDate);
        EXPECT_EQ(871, s.state.record.endTime);
        EXPECT_EQ(Normal, s.state.record.disconnect);
    }
}

TEST(CallerlogLocatorTest, EventLinesAreCutAfterColumn62) {
    // A record whose line end is not CR LF: byte 62 must still end the text.
    std::string event = tb::logRecord("14:05 VORMIX_CITY: " + std::string(43, 'C'));
    event[62] = 'X';
    event[63] = 'Y';
    std::string login = tb::logRecord(kLoginA);
    login[62] = 'X';
    std::string logoff = tb::logRecord(kLogoffA);
    logoff[62] = 'X';
    Session s = readBytes(tb::separatorRecord() + login + event + logoff + tb::separatorRecord());
    ASSERT_EQ(SessionResult::Read, s.result);
    EXPECT_EQ(shown(kLoginA) + "Len: 8\nLen: 5\n" + shown(kLogoffA), s.out);
    EXPECT_EQ(std::string(25, 'C'), s.state.record.location);
}

TEST(CallerlogLocatorTest, FailuresEndWithTheirMessage) {
    struct Case {
        const char* name;
        std::string bytes;
        SessionResult result;
        std::string out;
    } cases[] = {
        {"one separator", tb::callerLog({kLoginA, kLogoffA, "*"}), SessionResult::Failed,
         "Seek error\n"},
        {"separator first only", tb::callerLog({"*", kLoginA, kLogoffA}), SessionResult::Failed,
         "Seek error\n"},
        {"empty", "", SessionResult::Failed, "Seek error\n"},
        {"shorter than a record", std::string(63, '*'), SessionResult::Failed, "Seek error\n"},
        // The start reached in the second read, a remainder of 10 bytes before it.
        {"one separator, over two reads",
         std::string(10, '*') + tb::callerLog(std::vector<std::string>(100, kEvent)) +
             tb::separatorRecord(),
         SessionResult::Failed, "Seek error\n"},
        // The second separator is taken as the login line, and it has no brackets.
        {"two separators at the end", tb::callerLog({"*", kLoginA, kLogoffA, "*", "*"}),
         SessionResult::IllegalLogin, "Line: " + kSeparator},
        {"no logoff line", tb::callerLog({"*", kLoginA, kEvent, "*"}), SessionResult::Failed,
         shown(kLoginA) + "Len: 8\nLen: 5\nCaller log ends before the logoff line\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session s = readBytes(c.bytes);
        EXPECT_EQ(c.result, s.result);
        EXPECT_EQ(c.out, s.out);
    }

    tb::ScopedTempDir dir;
    Session s = readLog(dir.file("CALLER9"));
    EXPECT_EQ(SessionResult::Failed, s.result);
    EXPECT_EQ("Can't open callerlog: " + dir.file("CALLER9") + "\n", s.out);
    EXPECT_FALSE(tb::fileExists(dir.file("CALLER9")));
}

#ifndef _WIN32
// What a run reads is counted by Linux's /proc/self/io, which Wine has not.

// Bytes this process has read through read(2) so far.
long long bytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return -1;
}

TEST(CallerlogLocatorTest, HugeLogCostsOnlyItsLastSession) {
    if (bytesRead() < 0) GTEST_SKIP() << "no /proc/self/io";
    tb::ScopedTempDir dir;
    std::string path = dir.file("CALLER1");
    // 5 GiB of earlier log (a hole, so it costs no disk), then the session.
    const long long before = 5LL << 30;
    std::string tail = tb::callerLog({"*", kLoginA, kEvent, kLogoffA, "*"});
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, ::ftruncate(fd, before));
    ASSERT_EQ(static_cast<ssize_t>(tail.size()), ::pwrite(fd, tail.data(), tail.size(), before));
    ::close(fd);

    long long start = bytesRead();
    Session s = readLog(path);
    long long used = bytesRead() - start;
    ASSERT_EQ(SessionResult::Read, s.result);
    EXPECT_LT(used, 64 * 1024) << "read " << used << " bytes of the log";
    // Positions are kept in 32 bits.
    EXPECT_EQ(static_cast<std::uint32_t>(before + 64), s.state.record.logStart);
    EXPECT_EQ(static_cast<std::uint32_t>(before + 256), s.state.record.logEnd);
    EXPECT_EQ(1, s.state.record.messages);
}
#endif

}  // namespace
