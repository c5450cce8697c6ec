// The run's start and settings, through runs of the real program.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <regex>

#include "support/caller_sessions.h"
#include "support/node.h"
#include "support/stats_bytes.h"
#include "support/test_util.h"
#include "tallyback_version.h"

namespace {

// The day of the month is two columns wide, padded with a blank, hence [ 123] before its last
// digit. The pattern also takes in the empty line after the start line, so what follows the match
// is the program's next message.
const char* const kStartLine =
    R"(Tallyback started at (Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123]\d \d\d:\d\d:\d\d \d{4}\n\n)";

// On a match, rest receives a copy of everything after the start line; without one it is left as
// it was, so callers assert the result before they look at rest.
bool startsWithStartLine(const std::string& out, std::string* rest) {
    std::smatch m;
    if (!std::regex_search(out, m, std::regex(std::string("^") + kStartLine))) return false;
    *rest = m.suffix();
    return true;
}

// The start line comes out before the settings are looked up, and pcbdat is looked up before
// pcbnode: with neither set, or with PCBNODE alone, the message names pcbdat. A board path that
// does not exist goes unmentioned while PCBNODE is missing. The run still ends with status 0 and
// an empty error stream.
TEST(DriverTest, MissingEnvironmentEndsTheRunQuietly) {
    struct Case {
        std::vector<std::string> env;
        std::string message;
    } cases[] = {
        {{}, "Environment variable 'pcbdat' not set\n"},
        {{"PCBNODE=1"}, "Environment variable 'pcbdat' not set\n"},
        {{"PCBDAT=/nonexistent/board.dat"}, "Environment variable 'pcbnode' not set\n"},
#ifndef _WIN32
        // Names are looked up exactly, upper case (Windows's own names are
        // blind to case).
        {{"pcbdat=x", "pcbnode=1"}, "Environment variable 'pcbdat' not set\n"},
#endif
    };
    for (const auto& c : cases) {
        tb::ScopedTempDir dir;
        tb::RunOptions options;
        options.cwd = dir.path;
        options.env = c.env;
        tb::RunResult r = tb::runProgram(options);
        std::string rest;
        ASSERT_TRUE(startsWithStartLine(r.out, &rest)) << r.out;
        EXPECT_EQ(c.message, rest);
        EXPECT_EQ(0, r.status);
        EXPECT_EQ("", r.err);
    }
}

// A run given no clock of its own runs on the suite's: the real clock, or
// the one TALLYBACK_TEST_FAKETIME sets for the whole suite.  Its day totals
// carry that moment and its date.
TEST(DriverTest, ARunWithoutAClockOfItsOwnRunsOnTheSuitesClock) {
    if (!tb::suiteFaketime().empty() && !tb::haveFaketime())
        GTEST_SKIP() << "faketime is not installed";
    tb::Node board;
    tb::writeCallerSession(board, 1, 1, 0);
    const long long before = tb::suiteNow();
    tb::RunResult r = tb::runProgram(board.options(1));
    const long long after = tb::suiteNow();
    ASSERT_EQ(0, r.status) << r.out;
    const DayTotals totals = tb::headOf(board.read("callerlg.dat")).callerTotals;
    // A moment stopped by the setting stands still; else the run comes between.
    EXPECT_LE(before - 2, static_cast<long long>(totals.stamp));
    EXPECT_GE(after + 2, static_cast<long long>(totals.stamp));
    const std::time_t stamp = static_cast<std::time_t>(totals.stamp);
    std::tm day{};
#ifdef _WIN32
    gmtime_s(&day, &stamp);
#else
    gmtime_r(&stamp, &day);
#endif
    char date[16];
    std::snprintf(date, sizeof date, "%02d-%02d-%02d", day.tm_mday, day.tm_mon + 1, day.tm_year);
    EXPECT_EQ(date, statsDateText(totals.date)) << "runs are in UTC";
    EXPECT_EQ(1, totals.calls);
}

// The same instant is shown in two zones: EST5 is five hours behind UTC, so 14:03:07 becomes
// 09:03:07. Neither case sets PCBDAT, so the run ends right after the start line and the whole
// output can be compared.
TEST(DriverTest, StartLineUsesLocalTime) {
    if (!tb::haveFaketime()) GTEST_SKIP() << "faketime is not installed";
    struct Case {
        const char* tz;
        const char* line;
    } cases[] = {
        {"TZ=UTC", "Tallyback started at Sun Jan  5 14:03:07 1997\n\n"},
#ifndef _WIN32
        // Windows takes the zone from the system, not from TZ.
        {"TZ=EST5", "Tallyback started at Sun Jan  5 09:03:07 1997\n\n"},
#endif
    };
    for (const auto& c : cases) {
        tb::ScopedTempDir dir;
        tb::RunOptions options;
        options.cwd = dir.path;
        // A fixed instant, 1997-01-05 14:03:07 UTC; the program shows it in local time.
        options.prefix = {tb::kFaketime, "-f", "852472987"};
        // FAKETIME_FMT=%s makes faketime read its time argument as seconds since 1970 instead of
        // as a calendar date.
        options.env = {c.tz, "FAKETIME_FMT=%s"};
        tb::RunResult r = tb::runProgram(options);
        EXPECT_EQ(std::string(c.line) + "Environment variable 'pcbdat' not set\n", r.out) << c.tz;
    }
}

// Status 1 stands for a board configuration that cannot be read; a caller log that cannot be
// opened gives 2 in the tests below.
TEST(DriverTest, UnreadableBoardConfigurationEndsWithStatus1) {
    tb::ScopedTempDir dir;
    std::string missing = dir.file("nowhere/board.dat");
    tb::RunResult r = tb::runTallyback(dir.path, missing, 1);
    std::string rest;
    ASSERT_TRUE(startsWithStartLine(r.out, &rest)) << r.out;
    EXPECT_EQ("Can't open " + missing + "\n", rest);
    EXPECT_EQ(1, r.status);

    // A directory is no configuration file either.
    r = tb::runTallyback(dir.path, dir.path, 1);
    ASSERT_TRUE(startsWithStartLine(r.out, &rest));
    EXPECT_EQ("Can't open " + dir.path + "\n", rest);
    EXPECT_EQ(1, r.status);
}

TEST(DriverTest, LongBoardConfigurationPathIsUsedWhole) {
    tb::ScopedTempDir dir;
    std::string path = dir.path;
    // Six directories of 61 characters with their slash, 366 in all, make the path long while each
    // name stays below the usual limit of 255. They are made one level at a time because
    // create_directory does not make parents.
    for (int i = 0; i < 6; ++i) {
        path += "/" + std::string(60, 'd' + static_cast<char>(i));
        ASSERT_TRUE(std::filesystem::create_directory(path));
    }
    std::string missing = path + "/board.dat";
    ASSERT_GT(missing.size(), 269u);
    tb::RunResult r = tb::runTallyback(dir.path, missing, 1);
    std::string rest;
    ASSERT_TRUE(startsWithStartLine(r.out, &rest));
    EXPECT_EQ("Can't open " + missing + "\n", rest);
    EXPECT_EQ(1, r.status);

    // The same path holding a configuration: it is read, and its 30th line
    // names the caller log.
    tb::writeFile(missing, tb::boardConfig("LOGS/CALLER", "10"));
    r = tb::runTallyback(dir.path, missing, 7);
    ASSERT_TRUE(startsWithStartLine(r.out, &rest));
    EXPECT_EQ("Can't open callerlog: LOGS/CALLER7\n", rest);
    EXPECT_EQ(2, r.status);
}

// The node number names the caller log: PCBNODE as a decimal text, low 16
// bits, and an empty 30th line gives the number alone.
TEST(DriverTest, NodeNumberNamesTheCallerLog) {
    // Worked values: 70000 - 65536 is 4464, and 32768 does not fit a signed 16-bit number and
    // becomes -32768. In " 12x" the blank is skipped and reading stops at x; a text with no digits
    // gives 0.
    struct Case {
        const char* pcbnode;
        const char* line30;
        const char* logName;
    } cases[] = {
        {"3", "CALLER", "CALLER3"},     {"abc", "CALLER", "CALLER0"},
        {" 12x", "CALLER", "CALLER12"}, {"70000", "CALLER", "CALLER4464"},
        {"-3", "CALLER", "CALLER-3"},   {"32768", "CALLER", "CALLER-32768"},
        {"", "CALLER", "CALLER0"},      {"7", "", "7"},
    };
    for (const auto& c : cases) {
        tb::ScopedTempDir dir;
        tb::writeFile(dir.file("board.dat"), tb::boardConfig(c.line30, "10"));
        tb::RunOptions options;
        options.cwd = dir.path;
        options.env = {"PCBDAT=board.dat", std::string("PCBNODE=") + c.pcbnode};
        // No caller log is created, so the run stops at opening it and the message shows the name
        // that was built.
        tb::RunResult r = tb::runProgram(options);
        std::string rest;
        ASSERT_TRUE(startsWithStartLine(r.out, &rest)) << r.out;
        EXPECT_EQ(std::string("Can't open callerlog: ") + c.logName + "\n", rest) << c.pcbnode;
        EXPECT_EQ(2, r.status);
    }
}

// A lone --version prints the version and touches nothing; any other command
// line is ignored, so the whole run over the example node is the same, byte
// for byte in its output and in every file it leaves, as the run without one.
TEST(DriverTest, OnlyALoneVersionArgumentIsRead) {
    tb::ScopedTempDir empty;
    tb::RunOptions options;
    options.cwd = empty.path;
    options.args = {"--version"};
    tb::RunResult version = tb::runProgram(options);
    EXPECT_EQ(std::string("tallyback ") + TALLYBACK_VERSION + "\n", version.out);
    EXPECT_EQ(0, version.status);
    EXPECT_EQ("", version.err);
    EXPECT_TRUE(std::filesystem::is_empty(empty.path));

    // The checks above need no fixed clock and have run by now; the comparison below needs one,
    // since the output begins with the time.
    if (!tb::haveFaketime()) GTEST_SKIP() << "faketime is not installed";
    const std::filesystem::path example = std::string(TALLYBACK_SOURCE_DIR) + "/examples/node";
    // A fresh copy of the example for each run keeps files left by one run from changing the next.
    auto runNode = [&](const std::vector<std::string>& args, const tb::ScopedTempDir& dir) {
        std::filesystem::copy(example, dir.path, std::filesystem::copy_options::recursive);
        tb::RunOptions run;
        run.cwd = dir.path;
        run.env = {"PCBDAT=board.dat", "PCBNODE=1", "FAKETIME_FMT=%s"};
        run.prefix = {tb::kFaketime, "-f", "1797950100"};  // 2026-12-22 14:35 UTC
        run.args = args;
        return tb::runProgram(run);
    };
    // Directory iteration has no fixed order, so the names are sorted before two directories are
    // compared.
    auto names = [](const tb::ScopedTempDir& dir) {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    };
    tb::ScopedTempDir plainDir;
    tb::RunResult plain = runNode({}, plainDir);
    // The plain run must have done its work; otherwise runs that all failed alike would compare as
    // equal.
    ASSERT_EQ(0, plain.status) << plain.out;
    ASSERT_NE(std::string::npos, plain.out.find("\nUser: JOHN DOE\n")) << plain.out;
    ASSERT_TRUE(tb::fileExists(plainDir.file("callerlg.dat")));
    const std::vector<std::string> ignored[] = {
        {"--version", "--version"},
        {"--version", "x"},
        {"-V"},
        {"--help"},
        {"version"},
        {"--version="},
        {""},
    };
    for (const auto& args : ignored) {
        SCOPED_TRACE(args.front() + " (" + std::to_string(args.size()) + " arguments)");
        tb::ScopedTempDir dir;
        tb::RunResult r = runNode(args, dir);
        EXPECT_EQ(plain.out, r.out);
        EXPECT_EQ(plain.status, r.status);
        EXPECT_EQ(plain.err, r.err);
        // This catches a file that just one of the two runs left; the loop below goes through the
        // plain run's names and would miss an extra one.
        EXPECT_EQ(names(plainDir), names(dir));
        for (const std::string& name : names(plainDir))
            EXPECT_EQ(tb::readFile(plainDir.file(name)), tb::readFile(dir.file(name))) << name;
    }
}

}  // namespace
