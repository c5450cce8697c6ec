// Which calls the views take (--since, --until, --last), and CSV cells that
// a spreadsheet must not run, read back by Python's csv module.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_util.h"
#include "support/unix_tool.h"
#include "viewer_fixture.h"

using namespace viewer_test;

namespace {

// The slot column of a CSV export, row by row.
std::vector<int> csvSlots(const std::string& csv) {
    std::vector<int> slots;
    std::istringstream in(csv);
    std::string row;
    std::getline(in, row);  // the header
    while (std::getline(in, row)) slots.push_back(std::stoi(row));
    return slots;
}

}  // namespace

TEST(ViewerSelection, SinceUntilAndLastChooseTheCalls) {
    // Calls 1 to 12 in slots 0 to 11, started 1999-06-02 00:53, 1999-06-03
    // 01:46, ... one a day; slot 6's date (month 13) is no real date, so it
    // is left out once a bound is given.
    StatsFixture f = partlyFilled(12);
    f.slots[6].startDate = 990813;
    tb::ScopedTempDir dir;
    tb::writeFile(dir.file("callerlg.dat"), f.bytes());
    struct Case {
        std::vector<std::string> args;
        std::vector<int> slots;
    } cases[] = {
        {{}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {{"-n", "3"}, {9, 10, 11}},
        {{"--since", "1999-06-10"}, {8, 9, 10, 11}},
        {{"--since", "1999-06-10 07:57"}, {8, 9, 10, 11}},
        {{"--since", "1999-06-10 07:58"}, {9, 10, 11}},
        {{"--until", "1999-06-04"}, {0, 1, 2}},
        {{"--until", "1999-06-04 02:38"}, {0, 1}},
        {{"--since", "1999-06-04", "--until", "1999-06-09"}, {2, 3, 4, 5, 7}},
        {{"--since", "1999-06-04", "--until", "1999-06-09", "--last", "2"}, {5, 7}},
        {{"--since", "2000-01-01"}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("--csv");
        tb::RunResult r = viewStats(dir.path, args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(csvSlots(r.out), c.slots) << (c.args.empty() ? "" : c.args[0] + " " + c.args[1]);
        // The same calls per day: those with a real date in the days, the
        // other on a line of its own.
        args.back() = "--days";
        tb::RunResult days = viewStats(dir.path, args);
        ASSERT_EQ(days.status, 0) << days.err;
        bool undated = std::find(c.slots.begin(), c.slots.end(), 6) != c.slots.end();
        std::size_t at = days.out.find("\nTotal ");
        ASSERT_EQ(at == std::string::npos, c.slots.empty()) << days.out;
        if (at != std::string::npos) {
            EXPECT_EQ(std::stoul(days.out.substr(at + 7)), c.slots.size() - (undated ? 1 : 0))
                << days.out;
        }
        EXPECT_EQ(days.out.find("Calls without a real start date: 1 callers, 0 mail\n") !=
                      std::string::npos,
                  undated)
            << days.out;
    }
}

// Caller-typed text starting with =, +, -, @, tab or CR gets a leading
// apostrophe; numbers and other text stay as they are.
TEST(ViewerCsv, FormulaCellsAreMadeInert) {
    if (!tb::haveUnixTool("/usr/bin/python3")) GTEST_SKIP() << "python3 is not installed";
    const std::pair<const char*, const char*> cells[] = {
        {"=HYPERLINK(\"x\")", "'=HYPERLINK(\"x\")"},
        {"+1+1", "'+1+1"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1:A9)", "'@SUM(A1:A9)"},
        {"\tTAB", "'\tTAB"},  // as --raw keeps them; without it, "?TAB"
        {"\rCR", "'\rCR"},
        {"A=1", "A=1"},
        {" =1", " =1"},
        {"'QUOTED", "'QUOTED"},
        {"\x81"
         "BER",
         "\xc3\xbc"
         "BER"},
    };
    StatsFixture f = partlyFilled(10);
    int n = 0;
    for (const auto& [typed, shown] : cells) {
        setText(f.slots[static_cast<std::size_t>(n)].user, kTextFieldSize, typed);
        setText(f.slots[static_cast<std::size_t>(n)].location, kTextFieldSize, typed);
        f.slots[static_cast<std::size_t>(n)].connectRate =
            -n;  // numbers stay numbers, sign and all
        ++n;
    }
    tb::ScopedTempDir dir;
    tb::writeFile(dir.file("callerlg.dat"), f.bytes());
    tb::RunResult r = viewStats(dir.path, {"--csv", "--raw"});
    ASSERT_EQ(r.status, 0) << r.err;
    tb::writeFile(dir.file("export.csv"), r.out);
    // Python reads the cells back as a spreadsheet would get them.
    std::string script =
        "import csv,sys\n"
        "rows = list(csv.reader(open(sys.argv[1], encoding='utf-8', newline='')))\n"
        "h = rows[0]\n"
        "for row in rows[1:]:\n"
        "    print(row[h.index('user')].encode().hex(), row[h.index('location')].encode().hex(),\n"
        "          int(row[h.index('connectRate')]))\n";
    tb::writeFile(dir.file("read.py"), script);
    tb::RunOptions o;
    o.program = "/usr/bin/python3";
    o.args = {dir.file("read.py"), dir.file("export.csv")};
    tb::RunResult py = tb::runUnixTool(o);
    ASSERT_EQ(py.status, 0) << py.err;
    auto hex = [](const std::string& text) {
        std::string out;
        for (unsigned char ch : text)
            out += "0123456789abcdef"[ch >> 4], out += "0123456789abcdef"[ch & 15];
        return out;
    };
    std::istringstream rows(py.out);
    n = 0;
    for (const auto& [typed, shown] : cells) {
        std::string line;
        std::getline(rows, line);
        EXPECT_EQ(line, hex(shown) + " " + hex(shown) + " " + std::to_string(-n)) << typed;
        ++n;
    }
    // And the whole export still matches the file.
    o.args = {std::string(TALLYBACK_SOURCE_DIR) + "/tests/viewer_export_check.py", "csv-raw",
              dir.file("callerlg.dat"), dir.file("export.csv")};
    tb::RunResult check = tb::runUnixTool(o);
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    // Without --raw the tab and the CR are '?', which no spreadsheet runs.
    tb::RunResult safe = viewStats(dir.path, {"--csv"});
    EXPECT_NE(safe.out.find(",?TAB,?TAB,"), std::string::npos) << safe.out;
    EXPECT_NE(safe.out.find(",?CR,?CR,"), std::string::npos) << safe.out;
    tb::writeFile(dir.file("export.csv"), safe.out);
    o.args[1] = "csv";
    check = tb::runUnixTool(o);
    EXPECT_EQ(check.status, 0) << check.out << check.err;
}
