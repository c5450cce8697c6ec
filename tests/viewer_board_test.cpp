// tallyback-stats over boards run for many simulated days: every session is
// stored by a real run of tallyback (faketime at its end), on three nodes,
// with mail sessions, a CP437 name and caller-typed text that is hostile to
// the board's screens and to spreadsheets.  The views are checked against a
// recount of the sessions themselves, and JSON and CSV against an independent
// decoding of the file's bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_util.h"
#include "support/unix_tool.h"
#include "viewer_board.h"

using namespace viewer_test;

namespace {

// Splits at any run of blanks, so the checks below don't depend on how wide a column is padded. A
// cell with a blank in it, such as "1.2 MiB", becomes two words and moves the later indexes by
// one.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

// Empty lines within the text are kept as elements, so indexes match what is on the screen; the
// newline that ends the text adds none. "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

// The line a counting view gives under its first when the board keeps no
// history: its counts are the ring's alone.  Checked and taken out, so that
// the lines below keep their places.
std::vector<std::string> withoutRingLine(std::vector<std::string> shown) {
    EXPECT_GE(shown.size(), 3u);
    if (shown.size() < 3) return shown;
    EXPECT_EQ(shown[1], "Only the calls in the ring (the last 1001);");
    EXPECT_EQ(shown[2], "tallyback-stats --history-init keeps every call from now on.");
    shown.erase(shown.begin() + 1, shown.begin() + 3);
    return shown;
}

// "1.2" "MiB" back to bytes, and whether it is the exact count in that unit,
// rounded to one decimal.
void expectBytes(const std::string& number, const std::string& unit, std::int64_t exact,
                 const std::string& where) {
    // The scale grows by 1024 for each unit passed before the one shown: "MiB" passes B and KiB,
    // which gives 1024 * 1024.
    const char* units[] = {"B", "KiB", "MiB", "GiB"};
    double scale = 1;
    for (const char* u : units) {
        if (unit == u) break;
        scale *= 1024;
    }
    double shown = std::stod(number);
    if (unit == "B") {
        EXPECT_EQ(static_cast<std::int64_t>(shown), exact) << where;
    } else {
        // One decimal may be off by half its last place, 0.05; the 1e-9 absorbs floating-point
        // error at an exact half. 1,300,000 bytes are 1.2398 MiB: "1.2" is off by 0.0398 and
        // passes, "1.3" is off by 0.0602 and fails.
        EXPECT_LE(std::fabs(shown - static_cast<double>(exact) / scale), 0.05 + 1e-9)
            << where << " " << exact;
    }
}

std::string isoDay(std::int64_t seconds) { return utcText(seconds).substr(0, 10); }

// What one row or total of a view should show, added up from the sessions themselves and never
// from the program's output. Mail sessions count towards the minutes, but not towards the lost
// carriers or the rates.
struct Count {
    std::int64_t callers = 0, mail = 0, downloads = 0, downloadBytes = 0, messages = 0;
    std::int64_t minutes = 0, lost = 0;
    std::vector<int> rates;
    void add(const Session& s) {
        (s.mail ? mail : callers) += 1;
        downloads += s.downloads;
        downloadBytes += s.downloadBytes;
        messages += s.messages;
        minutes += s.minutes;
        // store ends the log of a mail session with "Carrier Lost" even when all went well, so
        // only a caller's session can count as lost.
        if (!s.mail && !s.normal) ++lost;
        if (!s.mail) rates.push_back(s.rate);
    }
    // Hours and two-digit minutes, as the views print them: 125 minutes give "2:05". The hours run
    // on past a day, so 1,500 minutes give "25:00".
    std::string online() const {
        return std::to_string(minutes / 60) + ":" + (minutes % 60 < 10 ? "0" : "") +
               std::to_string(minutes % 60);
    }
    // Whole minutes, a half rounded up: 7 minutes in 2 calls give (7 + 1) / 2 = 4. At least one
    // session must have been added, as the number of calls is the divisor.
    std::string average() const {
        std::int64_t n = callers + mail;
        return std::to_string((minutes + n / 2) / n);
    }
};

// Gives "" when the Python script ends with status 0, and otherwise what it printed, so that
// comparing the result with "" puts the script's own message into the test's failure.
std::string exportCheck(const SimBoard& board, const std::string& mode, const std::string& out,
                        const std::string& last = "") {
    // The output goes through a file in the node's directory because the script is given paths.
    // Under Wine these are Windows paths, which runUnixTool turns into Unix ones; runProgram would
    // not.
    tb::writeFile(board.node.workFile("export"), out);
    tb::RunOptions o;
    o.program = "/usr/bin/python3";
    o.args = {std::string(TALLYBACK_SOURCE_DIR) + "/tests/viewer_export_check.py", mode,
              board.node.workFile("callerlg.dat"), board.node.workFile("export")};
    // Added only when given, so that without it the script gets no empty fourth argument.
    if (!last.empty()) o.args.push_back(last);
    tb::RunResult r = tb::runUnixTool(o);
    return r.status == 0 ? "" : r.out + r.err;
}

// Seven days on three nodes, and on the last of them the hostile callers.
struct Week {
    SimBoard board;
    // The seventh of the days that begin on 2026-12-20. It is set before the constructor's body
    // runs, which needs it for the late calls; a change to the first day or the number of days
    // must change it too.
    std::int64_t lastDay = utcSeconds(2026, 12, 26);

    Week() {
        std::vector<Session> sessions = simulatedDays(utcSeconds(2026, 12, 20), 7, 24);
        // The simulated calls of a day all start before 21:00, so these two late ones overlap none
        // of their node's.
        Session hostile;
        hostile.node = 2;
        hostile.user = "@X4F@CLS@PETER";
        hostile.location = "=1+2";
        hostile.rate = 14400;
        hostile.start = lastDay + 23 * 3600 + 50 * 60;
        hostile.minutes = 5;
        sessions.push_back(hostile);
        // A copy, so the rate and the five minutes are the first one's. It starts at 23:40, ten
        // minutes before the other, yet is stored after it: the call stored last is not the one
        // that started last, and the checks of the newest call depend on that.
        Session formula = hostile;
        formula.node = 3;
        formula.user = "+CMD|' /C CALC'!A0";
        formula.location = "-2+3";
        formula.start = lastDay + 23 * 3600 + 40 * 60;
        sessions.push_back(formula);
        for (const Session& s : sessions) {
            tb::RunResult r = board.store(s);
            // A constructor cannot use the ASSERT macros, which return from the function. The
            // failure is recorded and the loop goes on; store keeps a failed session out of
            // board.sessions.
            if (r.status != 0) ADD_FAILURE() << r.out;
        }
    }
};

}  // namespace

// Adds the sessions up by day, node, hour, weekday and user, then runs the views one after another
// at the same moment. Rows are picked out of the text by their first word and compared with the
// Count of that key.
TEST(ViewerBoard, EveryViewAgreesWithARecountOfTheSessions) {
    // The sessions are stored at faked times, and the dates expected below come from those, so
    // there is nothing to check without faketime.
    if (!haveFaketime()) GTEST_SKIP() << "faketime is not installed";
    Week week;
    SimBoard& board = week.board;
    const std::vector<Session>& all = board.sessions;
    // 7 days of 24 sessions and the two late ones, 170. Sessions whose run failed are not in the
    // list, so a lost one stops the test here.
    ASSERT_EQ(all.size(), 7u * 24 + 2);
    // Taken before the first view, to be compared with the file after the last.
    std::string file = board.statsBytes();
    // Two days after the last call: the current day is stale.
    std::int64_t later = utcSeconds(2026, 12, 28, 10, 0);

    // A missing key is created by operator[], so the loops below ask count first: a stray word
    // from a heading would otherwise add an entry and upset the row counts taken from size().
    std::map<std::string, Count> perDay;
    std::map<int, Count> perNode;
    std::map<int, Count> perHour;
    std::map<std::string, Count> perUser;
    Count total;
    for (const Session& s : all) {
        perDay[isoDay(s.start)].add(s);
        perNode[s.node].add(s);
        // The hour of the start in UTC, the time zone of the runs: a call at 23:50 counts under 23
        // even if it ends later.
        perHour[static_cast<int>(s.start / 3600 % 24)].add(s);
        if (!s.mail) perUser[s.user].add(s);
        total.add(s);
    }

    tb::RunResult days = board.view({"--days"}, later);
    ASSERT_EQ(days.status, 0) << days.err;
    std::vector<std::string> dayLines = withoutRingLine(lines(days.out));
    std::int64_t earliest = all.front().start;
    // The first session stored need not be the first to start: the three nodes' calls of one slot
    // are stored in node order, each shifted by up to four minutes of its own.
    for (const Session& s : all) earliest = std::min(earliest, s.start);
    EXPECT_EQ(dayLines[0],
              "Calls per day, " + utcText(earliest).substr(0, 16) + " to 2026-12-26 23:50");
    EXPECT_EQ(dayLines[1], "7 days, 7 days with calls");
    std::size_t dayRows = 0;
    for (const std::string& line : dayLines) {
        std::vector<std::string> w = words(line);
        // Headings and empty lines are passed over; a row is known by a day that had calls, or by
        // "Total".
        if (w.empty() || (perDay.count(w[0]) == 0 && w[0] != "Total")) continue;
        // Eleven words, as the downloaded amount takes two of them, the number in w[4] and its
        // unit in w[5].
        ASSERT_EQ(w.size(), 11u) << line;
        const Count& c = w[0] == "Total" ? total : perDay[w[0]];
        EXPECT_EQ(w[10], c.online()) << line;
        EXPECT_EQ(std::stoll(w[1]), c.callers) << line;
        EXPECT_EQ(std::stoll(w[2]), c.mail) << line;
        EXPECT_EQ(std::stoll(w[3]), c.downloads) << line;
        expectBytes(w[4], w[5], c.downloadBytes, line);
        EXPECT_EQ(w[6], "0") << line;
        EXPECT_EQ(std::stoll(w[9]), c.messages) << line;
        ++dayRows;
    }
    // One row for each day and the total. Without this, a changed layout that no line matches
    // would skip each comparison and pass.
    EXPECT_EQ(dayRows, perDay.size() + 1) << days.out;

    tb::RunResult nodes = board.view({"--nodes"}, later);
    ASSERT_EQ(nodes.status, 0) << nodes.err;
    std::size_t nodeRows = 0;
    for (const std::string& line : withoutRingLine(lines(nodes.out))) {
        std::vector<std::string> w = words(line);
        // This view prints two tables whose rows both begin with the node number; eleven words
        // mark a row of the first. atoi gives 0 for a word that is no number, and no session is on
        // node 0.
        if (w.size() != 11 || perNode.count(std::atoi(w[0].c_str())) == 0) continue;
        const Count& c = perNode[std::atoi(w[0].c_str())];
        EXPECT_EQ(std::stoll(w[1]), c.callers) << line;
        EXPECT_EQ(std::stoll(w[2]), c.mail) << line;
        EXPECT_EQ(std::stoll(w[3]), c.downloads) << line;
        expectBytes(w[4], w[5], c.downloadBytes, line);
        ++nodeRows;
    }
    EXPECT_EQ(nodeRows, 3u) << nodes.out;
    std::size_t onlineRows = 0;
    // The second table is read from its heading on, and its rows have five words.
    for (const std::string& line :
         lines(nodes.out.substr(nodes.out.find("Time online per node")))) {
        std::vector<std::string> w = words(line);
        if (w.size() != 5 || perNode.count(std::atoi(w[0].c_str())) == 0) continue;
        const Count& c = perNode[std::atoi(w[0].c_str())];
        EXPECT_EQ(w[1], c.online()) << line;
        EXPECT_EQ(std::stoll(w[2]), c.callers + c.mail) << line;
        EXPECT_EQ(w[3], c.average()) << line;
        ++onlineRows;
    }
    EXPECT_EQ(onlineRows, 3u) << nodes.out;

    // The days of the week and the callers' sessions per day, recounted.
    std::map<std::string, Count> perWeekday;
    // Begins with Thursday because day 0, 1970-01-01, was one. 2026-12-20 is day 20807, and 20807
    // % 7 = 3 gives Sunday.
    const char* const kWeekdayNames[] = {"Thursday", "Friday",  "Saturday", "Sunday",
                                         "Monday",   "Tuesday", "Wednesday"};
    for (const Session& s : all) perWeekday[kWeekdayNames[(s.start / 86400) % 7]].add(s);
    tb::RunResult weekdays = board.view({"--weekdays"}, later);
    ASSERT_EQ(weekdays.status, 0) << weekdays.err;
    std::size_t weekdayRows = 0;
    for (const std::string& line : lines(weekdays.out)) {
        std::vector<std::string> w = words(line);
        // The lines about the ring need not be taken out here: nothing is read by its line number,
        // and their first words are no weekday.
        if (w.size() < 6 || (perWeekday.count(w[0]) == 0 && w[0] != "Total")) continue;
        const Count& c = w[0] == "Total" ? total : perWeekday[w[0]];
        EXPECT_EQ(std::stoll(w[2]), c.callers) << line;
        EXPECT_EQ(std::stoll(w[3]), c.mail) << line;
        // Online time and average are found from the end of the row, so the cells in between may
        // take any number of words.
        EXPECT_EQ(w[w.size() - 3], c.online()) << line;
        EXPECT_EQ(w[w.size() - 2], c.average()) << line;
        ++weekdayRows;
    }
    EXPECT_EQ(weekdayRows, 8u) << weekdays.out;  // seven days in a week of calls, and the total

    tb::RunResult sessions = board.view({"--sessions"}, later);
    ASSERT_EQ(sessions.status, 0) << sessions.err;
    std::size_t sessionRows = 0;
    for (const std::string& line : lines(sessions.out)) {
        std::vector<std::string> w = words(line);
        if (w.size() != 7 || (perDay.count(w[0]) == 0 && w[0] != "Total")) continue;
        // A copy, because sorting the rates must not reorder those kept in perDay and total.
        Count c = w[0] == "Total" ? total : perDay[w[0]];
        std::sort(c.rates.begin(), c.rates.end());
        EXPECT_EQ(std::stoll(w[1]), c.callers) << line;
        EXPECT_EQ(std::stoll(w[2]), 0) << line;  // no new users on this board
        EXPECT_EQ(std::stoll(w[3]), c.lost) << line;
        EXPECT_EQ(std::stoll(w[4]), c.rates.front()) << line;
        // The middle rate, and the lower of the two middle ones when their number is even: of 4
        // rates index 3 / 2 = 1, the second; of 5 index 2, the third.
        EXPECT_EQ(std::stoll(w[5]), c.rates[(c.rates.size() - 1) / 2]) << line;
        EXPECT_EQ(std::stoll(w[6]), c.rates.back()) << line;
        ++sessionRows;
    }
    EXPECT_EQ(sessionRows, perDay.size() + 1) << sessions.out;

    tb::RunResult hours = board.view({"--hours"}, later);
    ASSERT_EQ(hours.status, 0) << hours.err;
    std::vector<std::string> hourLines = withoutRingLine(lines(hours.out));
    // Three lines stand before the 24 hours, which is why hour h is looked for at index 3 + h.
    ASSERT_EQ(hourLines.size(), 27u) << hours.out;
    EXPECT_EQ(hourLines[1], std::to_string(total.callers) + " caller sessions (#), " +
                                std::to_string(total.mail) + " mail sessions (+)");
    for (int h = 0; h < 24; ++h) {
        std::vector<std::string> w = words(hourLines[static_cast<std::size_t>(3 + h)]);
        ASSERT_GE(w.size(), 3u);
        EXPECT_EQ(std::atoi(w[0].c_str()), h);
        EXPECT_EQ(std::stoll(w[1]), perHour[h].callers) << h;
        EXPECT_EQ(std::stoll(w[2]), perHour[h].mail) << h;
        // An hour without sessions has no bar and so no fourth word. Only the presence of each
        // mark is checked, not how long the bar is.
        std::string bar = w.size() > 3 ? w[3] : "";
        EXPECT_EQ(bar.find('#') != std::string::npos, perHour[h].callers > 0) << h;
        EXPECT_EQ(bar.find('+') != std::string::npos, perHour[h].mail > 0) << h;
    }

    // The top callers: most calls first, then by name.
    tb::RunResult top = board.view({"--top", "3"}, later);
    ASSERT_EQ(top.status, 0) << top.err;
    std::vector<std::pair<std::string, Count>> ranked(perUser.begin(), perUser.end());
    // The map hands the users over in order of name, and a stable sort keeps that order among
    // users with equally many calls; a plain sort could swap them.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        return a.second.callers > b.second.callers;
    });
    std::vector<std::string> topLines = withoutRingLine(lines(top.out));
    ASSERT_EQ(topLines.size(), 6u) << top.out;
    EXPECT_EQ(topLines[1], std::to_string(total.callers) + " caller sessions of " +
                               std::to_string(perUser.size()) +
                               " users; mail sessions are not counted");
    // Names contain blanks, so the row is cut at fixed columns: the rank in the first 4, the calls
    // in 5 to 9, the name from 12 on. The online time is again the last word.
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string& line = topLines[3 + i];
        EXPECT_EQ(std::stoll(line.substr(0, 4)), static_cast<long long>(i + 1)) << line;
        EXPECT_EQ(std::stoll(line.substr(5, 5)), ranked[i].second.callers) << line;
        EXPECT_EQ(line.compare(12, ranked[i].first.size(), ranked[i].first), 0) << line;
        EXPECT_EQ(words(line).back(), ranked[i].second.online()) << line;
    }

    // The overview says that the current day is not today.
    tb::RunResult overview = board.view({}, later);
    ASSERT_EQ(overview.status, 0) << overview.err;
    EXPECT_NE(
        overview.out.find(
            "  Callers: no session yet today (2026-12-28); last on 2026-12-26, 2 days ago.\n"),
        std::string::npos)
        << overview.out;
    // The number is set flush right, ending 26 columns after the word "Calls": two digits have 24
    // blanks before them. It is the count of the last day with calls, two days before the moment
    // of the view.
    std::string dayCalls = std::to_string(perDay["2026-12-26"].callers);
    EXPECT_NE(
        overview.out.find("\nCalls" + std::string(13 + 13 - dayCalls.size(), ' ') + dayCalls + " "),
        std::string::npos)
        << overview.out;
    // The name is stored with the CP437 bytes 0x81 and 0x94, which the overview must turn into the
    // UTF-8 letters.
    EXPECT_NE(overview.out.find("JüRGEN MöLLER"), std::string::npos);
    EXPECT_NE(overview.out.find("  Time online: " + total.online() + " (hours:minutes) in " +
                                std::to_string(all.size()) + " calls, average call " +
                                total.average() + " min\n"),
              std::string::npos)
        << overview.out;
    tb::RunResult page = board.view({"--html"}, later);
    // The board keeps no history: the page's figures say they are the ring's.
    const std::string ring = "<span class=\"scope\">, the ring&#39;s calls</span></span> <strong>";
    EXPECT_NE(page.out.find("Time online" + ring + total.online() + " h</strong>"),
              std::string::npos);
    EXPECT_NE(page.out.find("Average call" + ring + total.average() + " min</strong>"),
              std::string::npos);

    // Every view for people fits an 80-column terminal.
    for (std::vector<std::string> view : {std::vector<std::string>{"-n", "50"},
                                          {"--hours"},
                                          {"--days"},
                                          {"--nodes"},
                                          {"--top", "10"},
                                          {"--weekdays"},
                                          {"--sessions"}}) {
        for (const std::string& line : lines(board.view(view, later).out)) {
            std::size_t columns = 0;
            // Counts the bytes that do not continue a UTF-8 character (those not of the form
            // 10xxxxxx), so that a two-byte ü takes one column.
            for (unsigned char c : line) columns += (c & 0xC0) != 0x80;
            EXPECT_LE(columns, 80u) << line;
        }
    }

    // Today so far: nothing two days later; the day's totals on the day.
    std::string newest = utcText(all.back().start).substr(0, 16);
    // newest is the start of the call stored last, 23:40, and not the 23:50 that the heading of
    // --days ends with. The blank between date and time becomes the T of the ISO form.
    newest[10] = 'T';
    tb::RunResult quiet = board.view({"--oneline"}, later);
    EXPECT_EQ(quiet.out, "1;2026-12-28;0;0;0;0;0;0;0;" + newest + "\n");
    const Count& day = perDay["2026-12-26"];
    // The last second of that day, when both late calls are over and the date is still theirs.
    tb::RunResult busy = board.view({"--oneline"}, week.lastDay + 86399);
    EXPECT_EQ(busy.out, "1;2026-12-26;" + std::to_string(day.callers) + ";" +
                            std::to_string(day.mail) + ";" + std::to_string(day.messages) + ";" +
                            std::to_string(day.downloads) + ";" +
                            std::to_string(day.downloadBytes) + ";0;0;" + newest + "\n");

    // JSON and CSV hold exactly the file, and the ISO fields agree with the
    // stored numbers; --last keeps the newest calls.
    if (!tb::haveUnixTool("/usr/bin/python3")) GTEST_SKIP() << "python3 is not installed";
    // Each format is checked whole and cut to the newest 7 calls; the script is told the same 7,
    // to know how many to expect.
    for (const char* mode : {"json", "csv"}) {
        tb::RunResult r = board.view({std::string("--") + mode}, later);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(exportCheck(board, mode, r.out), "") << mode;
        tb::RunResult cut = board.view({std::string("--") + mode, "-n", "7"}, later);
        EXPECT_EQ(exportCheck(board, mode, cut.out, "7"), "") << mode;
    }
    // The two newest are the late calls with the hostile text. A cell that begins with +, -, @ or
    // = must get an apostrophe in front, which makes a spreadsheet take it as text and not as a
    // formula.
    tb::RunResult csv = board.view({"--csv", "-n", "2"}, later);
    EXPECT_NE(csv.out.find(",'+CMD|' /C CALC'!A0,'-2+3,"), std::string::npos) << csv.out;
    EXPECT_NE(csv.out.find(",'@X4F@CLS@PETER,'=1+2,"), std::string::npos) << csv.out;
    // Looking changed nothing.
    EXPECT_EQ(board.statsBytes(), file);
}

// More sessions than the ring holds: the views cover what the ring still
// holds, and --since, --until and --last choose among those calls.
TEST(ViewerBoard, WrappedRingAndChosenPeriods) {
    if (!haveFaketime()) GTEST_SKIP() << "faketime is not installed";
#ifdef _WIN32
    // 1,104 runs take over three minutes under Wine; the views of a wrapped
    // ring are read alike on both hosts, and the ring walk's own tests
    // (stats_ring) run under Wine.
    GTEST_SKIP() << "too slow under Wine: 1,104 runs to wrap the ring";
#endif
    SimBoard board;
    // 46 days of 24 sessions are 1,104, or 103 more than the ring's 1,001 slots.
    std::vector<Session> sessions = simulatedDays(utcSeconds(2026, 11, 1), 46, 24);
    for (const Session& s : sessions) {
        tb::RunResult r = board.store(s);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
    ASSERT_EQ(board.sessions.size(), 1104u);
    // The newest 1,001 in the order stored. The 103 that fell out are the first four days and
    // seven calls of the fifth, so the ring now begins on 2026-11-05.
    std::vector<Session> stored(board.sessions.end() - 1001, board.sessions.end());
    std::int64_t at = utcSeconds(2026, 12, 17, 8, 0);

    tb::RunResult check = board.view({"--check"}, at);
    EXPECT_EQ(check.out, "callerlg.dat: sound: 1001 slots, 1001 calls stored\n");

    // from and to say in seconds what args asks for, with 0 and INT64_MAX where there is no bound.
    // A bare day after --until includes all of it; 23:59 is late enough, as the simulated calls
    // start on whole minutes.
    struct Case {
        std::vector<std::string> args;
        std::int64_t from, to;  // the starts counted: from <= start <= to
        std::size_t last;       // 0: all of them
    } cases[] = {
        {{}, 0, INT64_MAX, 0},
        {{"--since", "2026-12-01"}, utcSeconds(2026, 12, 1), INT64_MAX, 0},
        {{"--until", "2026-11-20"}, 0, utcSeconds(2026, 11, 20, 23, 59), 0},
        {{"--since", "2026-11-25 12:00", "--until", "2026-11-27T18:30"},
         utcSeconds(2026, 11, 25, 12, 0),
         utcSeconds(2026, 11, 27, 18, 30),
         0},
        {{"--since", "2026-12-01", "--last", "30"}, utcSeconds(2026, 12, 1), INT64_MAX, 30},
        {{"-n", "50"}, 0, INT64_MAX, 50},
    };
    for (const Case& c : cases) {
        std::vector<Session> chosen;
        for (const Session& s : stored)
            if (s.start >= c.from && s.start <= c.to) chosen.push_back(s);
        // The period is applied first and the newest are taken from what is left. The other way
        // round, an --until could throw out calls that the count had already been spent on.
        if (c.last > 0 && chosen.size() > c.last)
            chosen.erase(chosen.begin(), chosen.end() - static_cast<long>(c.last));
        // The code below needs a call to work with: first and last would keep their starting
        // values, and front() of an empty vector is undefined.
        ASSERT_FALSE(chosen.empty());
        Count total;
        std::int64_t first = INT64_MAX, last = 0;
        for (const Session& s : chosen) {
            total.add(s);
            // The earliest and latest start are searched for, as calls stored one after another
            // need not have started in that order.
            first = std::min(first, s.start);
            last = std::max(last, s.start);
        }
        SCOPED_TRACE(c.args.empty() ? "all" : c.args[0] + " " + c.args[1]);
        std::vector<std::string> args = c.args;
        // Put last on purpose: the CSV run below replaces args.back() and keeps the same choice of
        // calls.
        args.push_back("--days");
        tb::RunResult days = board.view(args, at);
        ASSERT_EQ(days.status, 0) << days.err;
        std::string period = utcText(first).substr(0, 16) + " to " + utcText(last).substr(0, 16);
        EXPECT_EQ(lines(days.out)[0],
                  "Calls per day, " + period +
                      (c.last ? ", the last " + std::to_string(c.last) + " calls" : ""));
        // The newline in the search finds "Total" only at the start of a line, and the + 1 steps
        // over it. The words run on to the end of the output, but the first ones are the row's.
        std::vector<std::string> totalLine = words(days.out.substr(days.out.find("\nTotal") + 1));
        EXPECT_EQ(std::stoll(totalLine[1]), total.callers) << days.out;
        EXPECT_EQ(std::stoll(totalLine[2]), total.mail);
        EXPECT_EQ(std::stoll(totalLine[3]), total.downloads);
        expectBytes(totalLine[4], totalLine[5], total.downloadBytes, "total");

        args.back() = "--csv";
        tb::RunResult csv = board.view(args, at);
        // One line for each call and one for the column names.
        EXPECT_EQ(static_cast<std::size_t>(std::count(csv.out.begin(), csv.out.end(), '\n')),
                  chosen.size() + 1);
        // The oldest chosen call must be there as well; together with the number of lines this
        // shows that the cut was made at the right end.
        std::string firstStart = utcText(chosen.front().start).substr(0, 16);
        firstStart[10] = 'T';
        EXPECT_NE(csv.out.find("," + firstStart + ","), std::string::npos);
    }
}

// The sysop's and test accounts left out of every view that lists or counts
// calls: named with another letter case (CP437's ü and Ü too) or by the
// no-show list that tags them; each view recounted without them.
TEST(ViewerBoard, HiddenUsersLeaveEveryViewThatCountsCalls) {
    if (!haveFaketime()) GTEST_SKIP() << "faketime is not installed";
    Week week;
    SimBoard& board = week.board;
    std::int64_t later = utcSeconds(2026, 12, 28, 10, 0);
    const std::string hidden = "J\x81RGEN M\x94LLER";  // as stored: small ü and ö
    Count kept;
    std::size_t keptCalls = 0;
    std::map<std::string, int> keptUsers;
    for (const Session& s : board.sessions)
        if (s.user != hidden) {
            kept.add(s);
            ++keptCalls;
            if (!s.mail) ++keptUsers[s.user];
        }
    // The simulated callers are drawn by a generator, so this makes sure that the hidden one did
    // call; otherwise the test would pass without hiding anything.
    ASSERT_LT(keptCalls, board.sessions.size());
    // Typed on the sysop's UTF-8 terminal in capitals, Ü and Ö included.
    const std::vector<std::string> hide = {"--hide-user", "j\xc3\x9crgen m\xc3\x96ller"};
    // Runs a view with the hiding option added and checks that the name is nowhere in it. "RGEN M"
    // is the part between the two umlauts, so it is found whether they come out in CP437, in UTF-8
    // or escaped.
    auto view = [&](std::vector<std::string> args) {
        args.insert(args.end(), hide.begin(), hide.end());
        tb::RunResult r = board.view(args, later);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.find("RGEN M"), std::string::npos) << args[0] << ":\n" << r.out;
        return r.out;
    };
    std::string days = view({"--days"});
    // The columns are those of the --days check above: callers, mail, and at 9 and 10 the messages
    // and the online time.
    std::vector<std::string> total = words(days.substr(days.find("\nTotal") + 1));
    EXPECT_EQ(std::stoll(total[1]), kept.callers);
    EXPECT_EQ(std::stoll(total[2]), kept.mail);
    EXPECT_EQ(std::stoll(total[9]), kept.messages);
    EXPECT_EQ(total[10], kept.online());
    std::string weekdays = view({"--weekdays"});
    std::vector<std::string> weekTotal = words(weekdays.substr(weekdays.find("\nTotal") + 1));
    EXPECT_EQ(std::stoll(weekTotal[2]), kept.callers);
    std::string sessions = view({"--sessions"});
    std::vector<std::string> sessionTotal = words(sessions.substr(sessions.find("\nTotal") + 1));
    EXPECT_EQ(std::stoll(sessionTotal[1]), kept.callers);
    EXPECT_EQ(std::stoll(sessionTotal[3]), kept.lost);
    std::string hours = view({"--hours"});
    EXPECT_NE(hours.find(std::to_string(kept.callers) + " caller sessions (#)"), std::string::npos);
    std::string top = view({"--top", "10"});
    EXPECT_NE(top.find(std::to_string(kept.callers) + " caller sessions of " +
                       std::to_string(keptUsers.size()) + " users"),
              std::string::npos)
        << top;
    // For these four the checks inside view are enough. 1,000 is more than the 170 calls stored,
    // so no row is missing merely because the list was cut short.
    view({"--nodes"});
    view({"-n", "1000"});
    view({"--bulletin", "-n", "1000"});
    view({"--html", "-n", "1000"});
    std::string csv = view({"--csv"});
    EXPECT_EQ(static_cast<std::size_t>(std::count(csv.begin(), csv.end(), '\n')), keptCalls + 1);
    std::string json = view({"--json"});
    std::size_t slots = 0;
    // Each call in the JSON has one "slot" key, so counting the keys counts the calls.
    for (std::size_t at = json.find("\"slot\":"); at != std::string::npos;
         at = json.find("\"slot\":", at + 1))
        ++slots;
    EXPECT_EQ(slots, keptCalls);
    // Shown without the option, the name is there.
    EXPECT_NE(board.view({"--csv"}, later).out.find("RGEN M"), std::string::npos);
}
