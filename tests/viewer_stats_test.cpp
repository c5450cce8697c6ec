// tallyback-stats end to end: statistics files made with the system's own
// encoders, viewed through the built program in every output.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "support/test_util.h"
#include "support/unix_tool.h"
#include "viewer_fixture.h"

using namespace viewer_test;

namespace {

// python3 on the PATH, or where Wine's Linux side has it.
std::string findPython() {
#ifdef _WIN32
    return tb::haveUnixTool("/usr/bin/python3") ? "/usr/bin/python3" : "";
#else
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::string candidate = dir + "/python3";
        if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
#endif
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

// The fixtures that every view must handle.
struct NamedFixture {
    const char* name;
    StatsFixture fixture;
};

std::vector<NamedFixture> soundFixtures() {
    std::vector<NamedFixture> out;
    out.push_back({"new", newFile()});
    out.push_back({"partly filled", partlyFilled(12)});
    out.push_back({"full, current at lastSlot", wrapped(kNewLastSlot, kNewLastSlot)});
    out.push_back({"wrapped", wrapped(kNewLastSlot, 6)});
    out.push_back({"small ring wrapped", wrapped(4, 2)});

    StatsFixture mail = partlyFilled(6);
    mail.slots[2] = sampleCall(3, IncomingMail);
    mail.slots[4] = sampleCall(5, MailRun);
    mail.head.mailTotals = sampleTotals(2);
    mail.head.prevCallerTotals = sampleTotals(9);
    mail.head.prevCallerTotals.stamp -= 86400;
    setDate(mail.head.prevCallerTotals.date, "09-02-124");
    mail.head.callerHolders.calls = {31, {}};
    setDate(mail.head.callerHolders.calls.date, "03-01-124");
    mail.head.callerHolders.downloadBytes = {2000000, {}};
    setDate(mail.head.callerHolders.downloadBytes.date, "07-06-99");
    mail.head.mailHolders.uploads = {4, {}};
    setDate(mail.head.mailHolders.uploads.date, "31-12-123");
    out.push_back({"mail sessions and record holders", mail});

    // The creating session stayed out of the ring: slot 0 blank, and later
    // sessions from slot 1 on.
    StatsFixture skipped;
    skipped.head.callerTotals = sampleTotals(1);
    out.push_back({"created by a session kept out of the ring", skipped});
    StatsFixture skippedThenTwo = skipped;
    skippedThenTwo.slots[1] = sampleCall(2);
    skippedThenTwo.slots[2] = sampleCall(3);
    skippedThenTwo.head.header.current = 2;
    out.push_back({"slot 0 blank, two stored after it", skippedThenTwo});

    // Text after a date's zero byte is left over from a longer date.
    StatsFixture leftovers = newFile();
    std::memcpy(leftovers.head.callerTotals.date,
                "10-02-124\0"
                "9",
                11);
    out.push_back({"date field with leftover bytes", leftovers});
    return out;
}

StatsFixture fixtureNamed(const std::string& name) {
    for (auto& f : soundFixtures())
        if (name == f.name) return f.fixture;
    throw std::runtime_error("no fixture " + name);
}

// Start date and time of sampleCall(n) as the views write them.
std::string callDate(int n) {
    char text[32];
    std::snprintf(text, sizeof text, "1999-06-%02d %02d:%02d", 1 + n % 28, n * 53 % 1440 / 60,
                  n * 53 % 60);
    return text;
}

}  // namespace

// JSON and CSV against an independent decoding of the file's bytes.
TEST(ViewerExports, JsonAndCsvMatchTheFileBytes) {
    std::string python = findPython();
    if (python.empty()) GTEST_SKIP() << "python3 is not installed";
    const std::string checker = std::string(TALLYBACK_SOURCE_DIR) + "/tests/viewer_export_check.py";
    for (const auto& [name, fixture] : soundFixtures()) {
        SCOPED_TRACE(name);
        tb::ScopedTempDir dir;
        tb::writeFile(dir.file("callerlg.dat"), fixture.bytes());
        for (std::string mode : {"json", "csv"}) {
            tb::RunResult r = viewStats(dir.path, {"--" + mode, "callerlg.dat"});
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            tb::writeFile(dir.file("export"), r.out);
            tb::RunOptions check;
            check.program = python;
            check.args = {checker, mode, dir.file("callerlg.dat"), dir.file("export")};
            tb::RunResult c = tb::runUnixTool(check);
            EXPECT_EQ(c.status, 0) << mode << ":\n" << c.out << c.err;
        }
        // The viewer never writes the file.
        EXPECT_EQ(tb::readFile(dir.file("callerlg.dat")), fixture.bytes());
    }
}

TEST(ViewerExports, JsonEscapesQuotesBackslashesAndControlBytes) {
    std::string python = findPython();
    if (python.empty()) GTEST_SKIP() << "python3 is not installed";
    StatsFixture f = newFile();
    setText(f.slots[0].user, kTextFieldSize, "A \"Q\" B\\C\x01\x1b[2J\x7f\x81");
    setText(f.slots[0].location, kTextFieldSize, "Sp\xe1\x84\x94, \"x\"\r\nY");
    tb::ScopedTempDir dir;
    tb::writeFile(dir.file("s.dat"), f.bytes());
    tb::RunResult r = viewStats(dir.path, {"--json", "s.dat"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(R"("user": "A \"Q\" B\\C\u0001\u001b[2J\u007fü")"), std::string::npos)
        << r.out;
    for (char c : r.out) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);

    // CSV: the control bytes callers typed are '?', as on the terminal, so
    // that cat of the file runs no escape; --raw keeps them for scripts.
    tb::RunResult csv = viewStats(dir.path, {"--csv", "s.dat"});
    ASSERT_EQ(csv.status, 0);
    EXPECT_NE(csv.out.find(",\"A \"\"Q\"\" B\\C??[2J?ü\",\"Spßäö, \"\"x\"\"??Y\","),
              std::string::npos)
        << csv.out;
    std::string body = csv.out.substr(csv.out.find("\r\n") + 2);
    for (std::size_t i = 0; i < body.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(body[i]);
        bool lineEnd = c == '\r' && i + 1 < body.size() && body[i + 1] == '\n';
        bool afterCr = c == '\n' && i > 0 && body[i - 1] == '\r';
        EXPECT_TRUE((c >= 0x20 && c != 0x7F) || lineEnd || afterCr)
            << "byte " << int(c) << " at " << i;
    }
    tb::RunResult raw = viewStats(dir.path, {"--csv", "--raw", "s.dat"});
    ASSERT_EQ(raw.status, 0);
    EXPECT_NE(raw.out.find(",\"A \"\"Q\"\" B\\C\x01\x1b[2J\x7fü\",\"Spßäö, \"\"x\"\"\r\nY\","),
              std::string::npos)
        << raw.out;
}

// The terminal view: ring state, totals side by side, best days, the last
// calls newest first, text in UTF-8 with control bytes made visible.
TEST(ViewerTerminal, ShowsRingTotalsBestDaysAndLastCallsNewestFirst) {
    if (!tb::haveFaketime()) GTEST_SKIP() << "faketime is not installed";
    StatsFixture f = fixtureNamed("mail sessions and record holders");
    setText(f.slots[5].user, kTextFieldSize, "M\x81LLER\x1b[31m");
    tb::ScopedTempDir dir;
    tb::writeFile(dir.file("callerlg.dat"), f.bytes());
    // Viewed two days after the current day blocks' 2024-02-10.
    tb::RunResult r = viewStats(dir.path, {}, {tb::kFaketime, "-f", "@2024-02-12 10:00:00"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string& out = r.out;
    EXPECT_EQ(out.rfind("Statistics file callerlg.dat, viewed 2024-02-12\n", 0), 0u) << out;
    EXPECT_NE(out.find("Ring: 6 calls stored in 1001 slots (oldest slot 0, current slot 5)"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Oldest: 1999-06-02 00:53  node 2  CALLER NUMBER 1"), std::string::npos)
        << out;
    EXPECT_NE(out.find("Newest: 1999-06-07 05:18  node 3  MüLLER?[31m"), std::string::npos) << out;
    // Current caller and mail day, then the previous caller and mail day,
    // each with its date and how long ago that was; byte counts in units.
    EXPECT_NE(out.find("\nDate                 2024-02-10   2024-02-10   2024-02-09            -\n"
                       "                     2 days ago   2 days ago   3 days ago\n"),
              std::string::npos)
        << out;
    EXPECT_NE(
        out.find("\nCalls                         6            2            9            0\n"),
        std::string::npos)
        << out;
    EXPECT_NE(
        out.find("\nDownload bytes        585.9 KiB    195.3 KiB    878.9 KiB          0 B\n"),
        std::string::npos)
        << out;
    EXPECT_NE(
        out.find("  Callers: no session yet today (2024-02-12); last on 2024-02-10, 2 days ago.\n"
                 "  Mail:    no session yet today (2024-02-12); last on 2024-02-10, 2 days ago.\n"),
        std::string::npos)
        << out;
    EXPECT_NE(out.find("\nCalls                        31  2024-01-03              0  -\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\nDownload bytes          1.9 MiB  1999-06-07            0 B  -\n"),
              std::string::npos)
        << out;
    EXPECT_NE(
        out.find("\nUploads                       0  -                       4  2023-12-31\n"),
        std::string::npos)
        << out;
    for (unsigned char c : out) EXPECT_TRUE(c == '\n' || c >= 0x20) << int(c);

    // The calls, newest first: slot 5 (call 6) down to slot 0 (call 1),
    // each on two lines.
    std::vector<std::string> all = lines(out.substr(out.find("Last 6 calls, newest first")));
    ASSERT_EQ(all.size(), 3u + 12u) << out;
    EXPECT_EQ(all[3], "1999-06-07 05:18 05:23    3 MüLLER?[31m               TOWN 6");
    for (int n = 5; n >= 1; --n)
        EXPECT_EQ(all[3 + 2 * (6 - n)].substr(0, 43),
                  callDate(n) + " " + callDate(n).substr(11, 3) + std::to_string(n * 53 % 60 + 5) +
                      "    " + std::to_string(1 + n % 4) + " CALLER NUMBER " + std::to_string(n));
    // Call 3 was an incoming mail session: its second line ends "(mail)".
    // Each lasted 5 minutes (Min).
    EXPECT_NE(out.find("3    2.9 KiB     0    1.5 KiB    3    5  Normal (mail)\n"),
              std::string::npos)
        << out;
    // Call 2 ended with a PPP link, call 1 abnormally, call 4 normally.
    EXPECT_NE(out.find("2    2.0 KiB     2     1003 B    2    5  PPP\n"), std::string::npos) << out;
    EXPECT_NE(out.find("1     1017 B     1      503 B    1    5  Abnormal\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("4    3.9 KiB     1    2.0 KiB    4    5  Normal\n"), std::string::npos)
        << out;
}

TEST(ViewerTerminal, LastLimitsTheCallsShown) {
    StatsFixture f = wrapped(kNewLastSlot, 6);  // 1008 calls made, 1001 stored
    tb::ScopedTempDir dir;
    tb::writeFile(dir.file("callerlg.dat"), f.bytes());
    struct Case {
        std::vector<std::string> args;
        int shown;
    } cases[] = {{{}, 10}, {{"--last", "3"}, 3}, {{"--last=25"}, 25}, {{"-n", "5000"}, 1001}};
    for (const Case& c : cases) {
        tb::RunResult r = viewStats(dir.path, c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("Last " + std::to_string(c.shown) + " calls, newest first"),
                  std::string::npos);
        // The table's user column, row by row: calls 1008, 1007, ... newest first.
        std::vector<std::string> users;
        for (const std::string& line : lines(r.out.substr(r.out.find("Last "))))
            if (line.size() > 28 && line.compare(28, 14, "CALLER NUMBER ") == 0)
                users.push_back(line.substr(42, line.find(' ', 42) - 42));
        ASSERT_EQ(users.size(), static_cast<std::size_t>(c.shown));
        for (int i = 0; i < c.shown; ++i)
            EXPECT_EQ(users[static_cast<std::size_t>(i)], std::to_string(1008 - i));
    }
}

TEST(ViewerTerminal, EmptyRingSaysSo) {
    StatsFixture f = fixtureNamed("created by a session kept out of the ring");
    tb::ScopedTempDir dir;
    tb::writeFile(dir.file("callerlg.dat"), f.bytes());
    tb::RunResult r = viewStats(dir.path, {});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Ring: 0 calls stored in 1001 slots"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Last 0 calls"), std::string::npos);
    EXPECT_EQ(r.out.find("Oldest:"), std::string::npos);
}

TEST(ViewerHours, CountsCallersAndMailByStartHour) {
    StatsFixture f = partlyFilled(6);
    int times[] = {0, 59, 60, 23 * 60 + 59, 61, 62};  // hours 0, 0, 1, 23, 1, 1
    for (int i = 0; i < 6; ++i) f.slots[static_cast<std::size_t>(i)].startTime = times[i];
    f.slots[5].type = MailRun;
    tb::ScopedTempDir dir;
    tb::writeFile(dir.file("callerlg.dat"), f.bytes());
    tb::RunResult r = viewStats(dir.path, {"--hours"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> all = lines(r.out);
    ASSERT_EQ(all.size(), 29u) << r.out;
    // The period runs from the earliest start to the latest, whatever the
    // ring order; without a history, the counts are the ring's.
    EXPECT_EQ(all[0], "Calls by hour of the day, 1999-06-02 00:00 to 1999-06-07 01:02");
    EXPECT_EQ(all[1], "Only the calls in the ring (the last 1001);");
    EXPECT_EQ(all[2], "tallyback-stats --history-init keeps every call from now on.");
    all.erase(all.begin() + 1, all.begin() + 3);
    EXPECT_EQ(all[1], "5 caller sessions (#), 1 mail session (+)");
    EXPECT_EQ(all[2], "Hour Callers  Mail");
    auto hour = [](const char* hh, int callers, int mail, const std::string& bar) {
        std::string line = std::string(hh) + "   " + std::string(6, ' ') + std::to_string(callers) +
                           std::string(5, ' ') + std::to_string(mail) + " " + bar;
        while (line.back() == ' ') line.pop_back();
        return line;
    };
    // The busiest hour (three calls) has the full 60 marks.
    EXPECT_EQ(all[3], hour("00", 2, 0, std::string(40, '#'))) << r.out;
    EXPECT_EQ(all[4], hour("01", 2, 1, std::string(40, '#') + std::string(20, '+')));
    EXPECT_EQ(all[5], hour("02", 0, 0, ""));
    EXPECT_EQ(all[26], hour("23", 1, 0, std::string(20, '#')));
    for (const std::string& line : all) EXPECT_LE(line.size(), 79u) << line;
}

// The bulletin: caller sessions only, newest first, CP437 bytes kept, no
// line past 79 columns, CR LF line ends, no control bytes.
TEST(ViewerBulletin, LastCallersScreenKeepsCp437AndFitsTheScreen) {
    StatsFixture f = fixtureNamed("mail sessions and record holders");  // calls 3 and 5
    setText(f.slots[5].user, kTextFieldSize, std::string("J\x81RGEN M\x9aLLER-L\x8eNGSTER-NAME"));
    setText(f.slots[5].location, kTextFieldSize, "K\x94LN\x1b[5m\tBLINK");
    f.slots[5].connectRate = 115200;
    tb::ScopedTempDir dir;
    tb::writeFile(dir.file("callerlg.dat"), f.bytes());
    tb::RunResult r = viewStats(dir.path, {"--bulletin"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string& out = r.out;
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out.substr(out.size() - 2), "\r\n");
    std::size_t start = 0;
    std::vector<std::string> rows;
    while (start < out.size()) {
        std::size_t end = out.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        std::string row = out.substr(start, end - start);
        EXPECT_LE(row.size(), 79u) << row;
        for (unsigned char c : row) EXPECT_GE(c, 0x20) << row;
        rows.push_back(row);
        start = end + 2;
    }
    EXPECT_NE(out.find("The last 4 callers"), std::string::npos) << out;
    EXPECT_EQ(out.find("CALLER NUMBER 3"), std::string::npos);
    EXPECT_EQ(out.find("CALLER NUMBER 5"), std::string::npos);
    std::size_t newest = out.find("J\x81RGEN M\x9aLLER-L\x8eNGSTER-");
    ASSERT_NE(newest, std::string::npos) << out;
    EXPECT_NE(out.find("K\x94LN?[5m?BLINK"), std::string::npos);
    EXPECT_NE(out.find("115200"), std::string::npos);
    EXPECT_LT(newest, out.find("CALLER NUMBER 4 "));
    EXPECT_LT(out.find("CALLER NUMBER 4 "), out.find("CALLER NUMBER 2 "));
    EXPECT_LT(out.find("CALLER NUMBER 2 "), out.find("CALLER NUMBER 1 "));
    EXPECT_NE(out.find("1999-06-07 05:18    3 J"), std::string::npos) << out;

    tb::RunResult two = viewStats(dir.path, {"--bulletin", "--last", "2"});
    EXPECT_NE(two.out.find("CALLER NUMBER 4 "), std::string::npos);
    EXPECT_EQ(two.out.find("CALLER NUMBER 2 "), std::string::npos);
}

// A call from 23:14 to 00:27 ends on the next day: the overview gives the
// end its date, and every view counts its 73 minutes online; a call whose
// end is not real has no length and is left out of the time online.
TEST(ViewerTerminal, CallsPastMidnightCarryTheirEndDate) {
    StatsFixture f = partlyFilled(3);
    CallRecord& late = f.slots[1];
    late.startDate = 990206;  // 1999-06-02
    late.startTime = 23 * 60 + 14;
    late.endDate = 990306;  // 1999-06-03
    late.endTime = 27;
    CallRecord& broken = f.slots[2];
    broken.endDate = 991313;  // month 13: not a date
    tb::ScopedTempDir dir;
    tb::writeFile(dir.file("callerlg.dat"), f.bytes());
    tb::RunResult overview = viewStats(dir.path, {});
    ASSERT_EQ(overview.status, 0) << overview.err;
    EXPECT_NE(overview.out.find("\n1999-06-02 23:14 1999-06-03 00:27    "), std::string::npos)
        << overview.out;
    EXPECT_NE(overview.out.find("  Time online: 1:18 (hours:minutes) in 2 calls, average call "
                                "39 min\n"),
              std::string::npos)
        << overview.out;
    tb::RunResult days = viewStats(dir.path, {"--days"});
    EXPECT_NE(days.out.find("\nTotal "), std::string::npos);
    EXPECT_NE(
        days.out.find(
            "\nTotal            3     0          6    5.9 KiB        3    2.9 KiB     6   1:18\n"),
        std::string::npos)
        << days.out;
    tb::RunResult json = viewStats(dir.path, {"--json"});
    EXPECT_NE(json.out.find("\"end\": \"1999-06-03T00:27\",\n      \"minutes\": 73\n"),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"minutes\": null\n"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"online\": {\n    \"calls\": 2,\n    \"minutes\": 78\n  }"),
              std::string::npos)
        << json.out;
    tb::RunResult csv = viewStats(dir.path, {"--csv"});
    EXPECT_NE(csv.out.find(",end,minutes\r\n"), std::string::npos) << csv.out;
    EXPECT_NE(csv.out.find(",1999-06-02T23:14,1999-06-03T00:27,73\r\n"), std::string::npos)
        << csv.out;
}
