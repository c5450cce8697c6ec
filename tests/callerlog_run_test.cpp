// The caller log through runs of the real program: what a run prints of the
// session, how it ends when the log cannot be read, and board-form paths.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "support/node.h"
#include "support/test_util.h"

namespace {

// The day of the month may be padded with a space, hence the set that begins with a blank. The
// pattern takes in the empty line after the time as well, so what remains begins with the
// session's own output.
const std::regex kStartLine(
    R"(^Tallyback started at \w{3} \w{3} [ 123]\d \d\d:\d\d:\d\d \d{4}\n\n)");

// The time differs from run to run, so it is checked for its form and then cut off. Output without
// it comes back whole behind a marker, which makes the caller's comparison fail and still shows
// what was printed.
std::string afterStartLine(const std::string& out) {
    std::smatch m;
    if (!std::regex_search(out, m, kStartLine)) return "<no start line>" + out;
    return m.suffix();
}

// Cuts the record to the 62 characters a run prints and adds no line break, so in an expected text
// the next piece follows on the same line.
std::string shown(const std::string& line) { return "Line: " + tb::logRecord(line).substr(0, 62); }

// The defaults are the values expected when a log says nothing on the matter, so a test sets only
// what its own log changes. Disconnect 1 and NoShow 255 are such values too, not zero.
struct Report {
    int type = 1, startDate = 0, startTime = 0, endDate = 0, endTime = 0;
    std::string user, location;
    int connectRate = 0, disconnect = 1, noShow = 255, security = 0, uploads = 0, uploadBytes = 0,
        downloads = 0, downloadBytes = 0, chat = 0, newUser = 0, messages = 0;

    // The text is compared byte for byte: some labels have a colon and some have none, and the
    // order counts.
    std::string text() const {
        auto n = [](int v) { return std::to_string(v); };
        return "Type " + n(type) + "\nStart Date " + n(startDate) + "\nStart Time " + n(startTime) +
               "\nEnd Date " + n(endDate) + "\nEnd Time " + n(endTime) + "\nUser: " + user +
               "\nLocation: " + location + "\nConnect Rate " + n(connectRate) +
               "\nDisconnect: " + n(disconnect) + "\nNoShow: " + n(noShow) +
               "\nSecurity: " + n(security) + "\nUploads: " + n(uploads) +
               "\nUpload Bytes: " + n(uploadBytes) + "\nDownloads: " + n(downloads) +
               "\nDownload Bytes: " + n(downloadBytes) + "\nChat: " + n(chat) +
               "\nNew User: " + n(newUser) + "\nMessages written: " + n(messages) + "\n";
    }
};

using tb::Node;

const char* const kLogin = "12-22-26 (14:05) (1) JOHN DOE (33600)  -  SPRINGFIELD, IL";
const char* const kMessage = "14:20 Message Left: Msg# 1022 to SYSOP";
const char* const kLogoff = "12-22-26 (14:31) JOHN DOE Off Normally";

Report johnDoe() {
    Report r;
    // The date is put together as year, day, month: 12-22-26 in the log becomes 262212, not
    // 261222.
    r.startDate = 262212;
    // Times are minutes since midnight: 14:05 is 14 * 60 + 5 = 845, and the logoff at 14:31 gives
    // 871.
    r.startTime = 845;
    r.endDate = 262212;
    r.endTime = 871;
    r.user = "JOHN DOE";
    r.location = "SPRINGFIELD, IL";
    r.connectRate = 33600;
    return r;
}

// A run that read its session: the session's own lines first, the report last.
void expectSession(const tb::RunResult& r, const std::string& sessionLines, const Report& report) {
    // What stands between the session lines and the report is not compared; a failure prints the
    // whole output instead.
    EXPECT_EQ(0, r.status) << r.out;
    std::string rest = afterStartLine(r.out);
    EXPECT_EQ(sessionLines, rest.substr(0, sessionLines.size())) << r.out;
    std::string tail = report.text();
    // Both parts must fit without overlapping. The check has to end the function here, because the
    // subtraction below would wrap around if the output were shorter than the report.
    ASSERT_GE(rest.size(), sessionLines.size() + tail.size()) << r.out;
    EXPECT_EQ(tail, rest.substr(rest.size() - tail.size())) << r.out;
    EXPECT_EQ("", r.err);
}

TEST(CallerlogRunTest, FiveRecordLog) {
    Node node;
    node.configure(node.board + "/CALLER");
    tb::writeFile(node.board + "/CALLER1", tb::callerLog({"*", kLogin, kMessage, kLogoff, "*"}));
    Report report = johnDoe();
    report.messages = 1;
    // The two lengths match the name and the connect rate of the login line: JOHN DOE has 8
    // characters, 33600 has 5.
    expectSession(node.run(1), shown(kLogin) + "Len: 8\nLen: 5\n" + shown(kLogoff), report);
}

// Records are placed by counting from the end of the file. Five records of 64 bytes behind ten odd
// bytes make 330, so the first whole record starts at byte 10, and the output must equal that of
// the log without those bytes.
TEST(CallerlogRunTest, LeadingRemainderIsNeverRead) {
    Node node;
    node.configure(node.board + "/CALLER");
    // Ten bytes that would be a login line's start if they were ever read.
    tb::writeFile(node.board + "/CALLER1",
                  "12-2\r\n****" + tb::callerLog({"*", kLogin, kMessage, kLogoff, "*"}));
    Report report = johnDoe();
    report.messages = 1;
    expectSession(node.run(1), shown(kLogin) + "Len: 8\nLen: 5\n" + shown(kLogoff), report);
}

// Two sessions are in the log and only the last may be reported, so nothing of JOHN DOE's may show
// up in the result.
TEST(CallerlogRunTest, CallerSessionWithEvents) {
    Node node;
    node.configure(node.board + "/CALLER", "25");  // upload credits divided by 2
    const std::string login = "12-22-26 (22:40) (1) ANNA SMITH (28800)  -  * NEW USER *";
    const std::string logoff = "12-22-26 (23:15) ANNA SMITH Off Normally";
    tb::writeFile(
        node.board + "/CALLER2",
        tb::callerLog({"*", kLogin, kLogoff, "*", login, "22:40 Caller Security: 10",
                       "22:40 VORMIX_NUMCALLS: 1", "22:41 VORMIX_CITY: ANYTOWN, NY",
                       "22:45 Batch Dnld: 3 Bytes: 1.234.567 Avg. CPS: 2.890",
                       "22:50 (U) C:\\PCB\\UP\\TOOLS.ZIP Completed",
                       "22:51 Upload Credits: 4 minutes, 4001 bytes",
                       "22:55 Node CHAT entered at 22:55", "23:00 Message Left: Msg# 1 to SYSOP",
                       "23:01 Message Left: Msg# 2 to ALL", "23:02 Caller Security: 20",
                       "23:03 PPP INet connection active.", logoff, "*"}));
    Report r;
    r.startDate = 262212;
    r.startTime = 22 * 60 + 40;
    r.endDate = 262212;
    r.endTime = 23 * 60 + 15;
    r.user = "ANNA SMITH";
    // The city line replaces the new-user text that stands in the login line's place for the
    // location.
    r.location = "ANYTOWN, NY";
    r.connectRate = 28800;
    // The same words "Off Normally" give 1 in the plain session, so this value does not come from
    // the logoff line alone.
    r.disconnect = 3;
    // The log names security 10 and later 20; the later one counts.
    r.security = 20;
    r.uploads = 1;
    // Half of the 4001 bytes credited, rounded down.
    r.uploadBytes = 2000;
    r.downloads = 3;
    // The dots in 1.234.567 only group the digits.
    r.downloadBytes = 1234567;
    r.chat = 1;
    r.newUser = 1;
    r.messages = 2;
    expectSession(node.run(2), shown(login) + "Len: 10\nLen: 5\n" + shown(logoff), r);
}

TEST(CallerlogRunTest, BoardFormPathsOnAMappedDriveC) {
    Node node;
    std::string drive = node.root.file("drive-c");
    std::filesystem::create_directories(drive + "/PCB");
    std::filesystem::create_directories(drive + "/MAIL/IN");
    std::filesystem::create_directories(drive + "/MAIL/OUT");
    // Each file has a size of its own, so the byte totals tell which files were counted.
    tb::writeFile(drive + "/MAIL/IN/0000ABCD.ZIP", std::string(4321, 'z'));
    tb::writeFile(drive + "/MAIL/OUT/0000ABCD.PKT", std::string(999, 'p'));
    tb::writeFile(drive + "/MAIL/OUT/ARC.ZIP", std::string(1000, 'a'));
    node.configure("C:\\PCB\\CALLER");
    const std::string login = "12-22-26 (03:00)  Beginning incoming mail transfer.";
    const std::string logoff = "12-22-26 (03:04) Carrier Lost";
    tb::writeFile(drive + "/PCB/CALLER3",
                  tb::callerLog({"*", login, "03:00      Connected to FIDO HUB 2:240/1",
                                 "03:00      City: HAMBURG",
                                 "03:01      C:\\MAIL\\IN\\0000ABCD.ZIP received.",
                                 // Names are matched without regard to case, as on the board.
                                 "03:01      c:\\mail\\in\\0000abcd.zip received.",
                                 "03:02      C:\\MAIL\\IN\\0000FFFF.ZIP received.",
                                 "03:02      C:\\MAIL\\OUT\\0000ABCD.PKT sent.",
                                 "03:03      C:\\MAIL\\OUT\\ARC.ZIP sent.", logoff, "*"}));
    Report r;
    r.type = 2;
    r.startDate = 262212;
    r.startTime = 180;
    r.endDate = 262212;
    r.endTime = 184;
    r.user = "FIDO HUB 2:240/1";
    r.location = "HAMBURG";
    r.uploads = 2;
    // The same file is named twice, in capitals and in small letters, and counts both times: 2 *
    // 4321 = 8642. 0000FFFF.ZIP does not exist and adds nothing.
    r.uploadBytes = 8642;
    r.downloads = 1;
    // Only ARC.ZIP counts; the packet of 999 bytes is there but stays out of both number and
    // bytes.
    r.downloadBytes = 1000;
    // The configuration named from the working directory: on Windows the
    // temporary directory is on drive C itself, which the run remaps.
    auto runNode = [&](int n) {
        tb::RunOptions o = node.options(n, {}, {"TALLYBACK_DRIVE_C=" + drive});
        // This relies on the node's options putting the PCBDAT entry first; another order would
        // overwrite a different variable.
        o.env[0] = "PCBDAT=../board/board.dat";
        return tb::runProgram(o);
    };
    expectSession(runNode(3), shown(login) + shown(logoff), r);

    // The message names the log as the board wrote it.
    tb::RunResult missing = runNode(4);
    EXPECT_EQ("Can't open callerlog: C:\\PCB\\CALLER4\n", afterStartLine(missing.out));
    EXPECT_EQ(2, missing.status);
}

TEST(CallerlogRunTest, UnreadableSessionEndsTheRunWritingNothing) {
    const std::string cutOffLines = shown(kLogin) + "Len: 8\nLen: 5\n";
    // The present flag keeps an empty log apart from a missing one, as both have an empty text.
    // The expected output holds {board} where the path belongs, since each case gets its own node
    // later.
    struct Case {
        const char* name;
        bool present;
        std::string log;
        std::string out;
        int status;
    } cases[] = {
        {"one separator", true, tb::callerLog({kLogin, kMessage, kLogoff, "*"}), "Seek error\n", 2},
        {"empty", true, "", "Seek error\n", 2},
        {"missing", false, "", "Can't open callerlog: {board}/CALLER1\n", 2},
        {"two separators at the end", true, tb::callerLog({"*", kLogin, kLogoff, "*", "*"}),
         "Line: " + std::string(62, '*'), 3},
        {"cut off before the logoff line", true, tb::callerLog({"*", kLogin, kMessage, "*"}),
         cutOffLines + "Caller log ends before the logoff line\n", 2},
        {"illegal login line", true,
         tb::callerLog({"*", "12-22-26 (14:05) JOHN DOE", kLogoff, "*"}),
         shown("12-22-26 (14:05) JOHN DOE"), 3},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Node node;
        node.configure(node.board + "/CALLER");
        if (c.present) tb::writeFile(node.board + "/CALLER1", c.log);
        std::string expected = std::regex_replace(c.out, std::regex("\\{board\\}"), node.board);
        tb::RunResult r = node.run(1);
        // The whole output is compared, not just its start, so a report printed after the failure
        // would be noticed.
        EXPECT_EQ(expected, afterStartLine(r.out));
        EXPECT_EQ(c.status, r.status);
        EXPECT_EQ("", r.err);
        EXPECT_TRUE(node.workFiles().empty());
        // A missing log must stay missing: the run may not create it by trying to open it.
        EXPECT_EQ(c.present, tb::fileExists(node.board + "/CALLER1"));
    }
}

}  // namespace
