// tallyback-stats on files it must refuse: damaged in each way --check
// knows, missing, held by a node's update; and its command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/file_holder.h"
#include "support/test_util.h"
#include "tallyback_version.h"
#include "viewer_fixture.h"

using namespace viewer_test;

namespace {

// One way to spoil a statistics file, paired with the words that must name it. The test looks for
// those words in the output of --check and again in the refusal of each view it tries.
struct Damage {
    const char* name;
    // Called when the case runs, so a row holds a recipe and not some 130 KB of ready bytes.
    std::function<std::string()> bytes;
    const char* says;  // in the --check output
};

// Starts from a sound file with three calls and lets the caller change fields of the fixture
// before it is turned into bytes. A case built this way differs from a sound file only in what its
// lambda sets, so the complaint can be traced to that one change.
std::string withHead(const std::function<void(StatsFixture&)>& change) {
    StatsFixture f = partlyFilled(3);
    change(f);
    return f.bytes();
}

// The lengths in the first rows follow from the layout: 1001 slots of 132 bytes are 132132, and a
// head of 364 makes 132496. Cutting one slot leaves 132364. A lastSlot of 1001 claims 1002 slots,
// so 132628 bytes are expected while the file still has 132496.
std::vector<Damage> damages() {
    // The two length cases capture this string by value. They run after this function has
    // returned, when a reference to it would dangle.
    std::string sound = partlyFilled(3).bytes();
    return {
        {"shorter than the head", [=] { return sound.substr(0, 200); },
         "200 bytes long; a ring of 1001 slots makes it 132496"},
        {"one slot short", [=] { return sound.substr(0, sound.size() - 132); },
         "132364 bytes long; a ring of 1001 slots makes it 132496"},
        {"lastSlot below 0",
         [] { return withHead([](StatsFixture& f) { f.head.header.lastSlot = -1; }); },
         "lastSlot is -1, below 0"},
        {"lastSlot larger than the ring",
         [] { return withHead([](StatsFixture& f) { f.head.header.lastSlot = 1001; }); },
         "a ring of 1002 slots makes it 132628"},
        {"current past lastSlot",
         [] { return withHead([](StatsFixture& f) { f.head.header.current = 1001; }); },
         "current is 1001, outside 0..1000"},
        {"oldest below 0",
         [] { return withHead([](StatsFixture& f) { f.head.header.oldest = -3; }); },
         "oldest is -3, outside 0..1000"},
        {"day 32",
         [] {
             // Dates are written day, month, then the year less 1900, so this one stands for 32
             // February 2024.
             return withHead(
                 [](StatsFixture& f) { setDate(f.head.callerTotals.date, "32-02-124"); });
         },
         "callerTotals: date \"32-02-124\" is not a date"},
        {"month 13",
         [] {
             // With the day first, 13 falls in the month's place; read month first, this would be
             // a sound 13 January and the case would test nothing.
             return withHead(
                 [](StatsFixture& f) { setDate(f.head.mailHolders.messages.date, "01-13-99"); });
         },
         "mailHolders.messages: date \"01-13-99\" is not a date"},
        {"letters in a holder's date",
         [] {
             return withHead(
                 [](StatsFixture& f) { setDate(f.head.callerHolders.calls.date, "0x-01-99"); });
         },
         "callerHolders.calls: date \"0x-01-99\" is not a date"},
        {"date without its zero byte",
         [] {
             // Raw memcpy is used because the field must end up with no zero byte at all. The
             // literal has twelve characters before its own terminator, so this holds only while
             // kStatsDateSize is at most twelve.
             return withHead([](StatsFixture& f) {
                 std::memcpy(f.head.prevMailTotals.date, "01-01-100000", kStatsDateSize);
             });
         },
         "prevMailTotals: the date field has no terminating zero byte"},
        {"date that is not the stamp's",
         [] {
             // Stamp 1707566400 is noon UTC on 10 February 2024. The 12th is two days on, more
             // than a time zone can account for, so the pair must be refused even though the date
             // itself is valid.
             return withHead(
                 [](StatsFixture& f) { setDate(f.head.callerTotals.date, "12-02-124"); });
         },
         "callerTotals: date \"12-02-124\" is not the date of stamp 1707566400"},
        {"stamp without a date",
         [] {
             // Stamp and date must be set together or not at all. This case sets the stamp beside
             // an empty date, and the next one clears the stamp beside a date.
             return withHead([](StatsFixture& f) { f.head.prevCallerTotals.stamp = 1707566400; });
         },
         "prevCallerTotals: stamp 1707566400 but no date"},
        {"date without a stamp",
         [] { return withHead([](StatsFixture& f) { f.head.callerTotals.stamp = 0; }); },
         "callerTotals: date \"10-02-124\" but no stamp"},
    };
}

}  // namespace

// Guards against false alarms: odd but legal files must pass, with the exact slot and call counts.
// The fixtures are adjusted after the table is built and turned into bytes in the loop, so a new
// adjustment has to come before that loop.
TEST(ViewerCheck, SoundFilesPass) {
    struct Case {
        const char* name;
        StatsFixture fixture;
        const char* says;
        std::string past = "";  // bytes after the ring
    } cases[] = {
        {"new", newFile(), "callerlg.dat: sound: 1001 slots, 1 call stored\n"},
        {"wrapped", wrapped(kNewLastSlot, 6),
         "callerlg.dat: sound: 1001 slots, 1001 calls stored\n"},
        {"one-slot ring", wrapped(0, 0), "callerlg.dat: sound: 1 slot, 1 call stored\n"},
        // Padded to 128-byte blocks with Ctrl-Z by a block-wise transfer.
        {"padded after the ring", partlyFilled(2),
         "callerlg.dat: sound: 1001 slots, 2 calls stored\n", std::string(112, '\x1a')},
        {"one byte past the ring", partlyFilled(2),
         "callerlg.dat: sound: 1001 slots, 2 calls stored\n", std::string(1, '\0')},
    };
    // A stamp near the end of a day in UTC whose date is already the next
    // day in the board's time zone (UTC+14) is sound; so is a stamp after
    // January 2038, which wraps to a negative number in the file.
    cases[0].fixture.head.mailTotals = sampleTotals(1);
    // A ring that a session wrote has that session's day block: a head of
    // zero bytes would be a file that holds nothing yet.
    cases[2].fixture.head.callerTotals = sampleTotals(1);
    // Noon UTC plus eleven hours is 23:00 on 10 February 2024. In UTC+14 that is already 13:00 on
    // the 11th, the date set next.
    cases[0].fixture.head.mailTotals.stamp = 1707566400 + 11 * 3600;
    setDate(cases[0].fixture.head.mailTotals.date, "11-02-124");
    // 2500000000 does not fit a signed 32-bit field and is stored as -1794967296. Read as signed
    // it would fall in 1913 and clash with the date below, whose year 149 means 2049.
    cases[1].fixture.head.callerTotals.stamp =
        static_cast<std::int32_t>(2500000000u);  // 2049-03-22 04:26 UTC
    setDate(cases[1].fixture.head.callerTotals.date, "22-03-149");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tb::ScopedTempDir dir;
        // The extra bytes follow a complete ring. For the padded case, 132496 + 112 = 132608,
        // which is exactly 1036 blocks of 128 bytes.
        tb::writeFile(dir.file("callerlg.dat"), c.fixture.bytes() + c.past);
        tb::RunResult r = viewStats(dir.path, {"--check"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        // Compared whole, so a stray warning or a wrong plural ("1 slot", "1 call") fails too.
        EXPECT_EQ(r.out, c.says);
        EXPECT_EQ(r.err, "");
    }
}

// An empty file was made and never written (a sysop may make one): nothing to
// show and nothing damaged; the next run of tallyback writes it whole.
TEST(ViewerCheck, EmptyFileHoldsNothingYet) {
    tb::ScopedTempDir dir;
    tb::writeFile(dir.file("callerlg.dat"), "");
    tb::RunResult check = viewStats(dir.path, {"--check"});
    // Status 1 although the file is not called damaged: a script that relies on the exit status
    // must not take an empty file for a sound one.
    EXPECT_EQ(check.status, 1);
    // For --check the finding is the result and goes to standard output. The views below report
    // the same state as an error and leave standard output empty, so a redirected report gets no
    // stray text.
    EXPECT_EQ(check.out,
              "callerlg.dat: empty: no session stored yet; the next run of tallyback writes it\n");
    EXPECT_EQ(check.err, "");
    // The first element spells out its type so that the compiler can deduce the list's element
    // type; the bare braces after it then convert to the same vector. It also stands for a run
    // with no arguments.
    for (std::vector<std::string> args : {std::vector<std::string>{}, {"--json"}, {"--bulletin"}}) {
        tb::RunResult r = viewStats(dir.path, args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err,
                  "tallyback-stats: callerlg.dat is empty: no session stored yet; the next run "
                  "of tallyback writes it\n");
    }
    // Looking at the file must not fill it in; it still has zero bytes.
    EXPECT_EQ(tb::readFile(dir.file("callerlg.dat")), "");
}

// Runs each damage through --check and then through several views. A view must print nothing on
// standard output instead of showing the part of the file that still reads well.
TEST(ViewerCheck, EachDamageIsNamedAndEveryViewRefusesTheFile) {
    for (const Damage& d : damages()) {
        SCOPED_TRACE(d.name);
        tb::ScopedTempDir dir;
        std::string bytes = d.bytes();
        tb::writeFile(dir.file("callerlg.dat"), bytes);
        tb::RunResult check = viewStats(dir.path, {"--check"});
        EXPECT_EQ(check.status, 1);
        // rfind with position 0 tests only the start of the text, so the heading has to be the
        // first thing printed.
        EXPECT_EQ(check.out.rfind("callerlg.dat: damaged:\n", 0), 0u) << check.out;
        EXPECT_NE(check.out.find(d.says), std::string::npos) << check.out;
        for (std::vector<std::string> args : {std::vector<std::string>{},
                                              {"--json"},
                                              {"--csv"},
                                              {"--bulletin"},
                                              {"--hours"},
                                              {"--last", "3", "callerlg.dat"}}) {
            tb::RunResult r = viewStats(dir.path, args);
            EXPECT_EQ(r.status, 1) << (args.empty() ? "" : args[0]);
            EXPECT_EQ(r.out, "") << (args.empty() ? "" : args[0]);
            EXPECT_NE(r.err.find("callerlg.dat is damaged; nothing shown:"), std::string::npos);
            // A view must give the same reason as --check, not just say that the file is bad.
            EXPECT_NE(r.err.find(d.says), std::string::npos) << r.err;
        }
        // Neither the check nor a refused view may repair or alter the file.
        EXPECT_EQ(tb::readFile(dir.file("callerlg.dat")), bytes);
    }
}

// Three unrelated faults in one file must all be listed, in the order header, callerHolders,
// mailHolders. The output is compared whole, so a check that stops at the first fault fails, and
// so does one that adds follow-on complaints.
TEST(ViewerCheck, ReportsEveryProblemAtOnce) {
    tb::ScopedTempDir dir;
    tb::writeFile(dir.file("s.dat"), withHead([](StatsFixture& f) {
                      // The ring still has 1001 slots, so the valid positions are 0 to 1000.
                      f.head.header.current = 2000;
                      setDate(f.head.callerHolders.uploads.date, "00-01-99");
                      // Day and month need two digits each: 1-1-99 is refused although a person
                      // could read it.
                      setDate(f.head.mailHolders.uploads.date, "1-1-99");
                  }));
    tb::RunResult r = viewStats(dir.path, {"--check", "s.dat"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "s.dat: damaged:\n"
              "  header: current is 2000, outside 0..1000\n"
              "  callerHolders.uploads: date \"00-01-99\" is not a date\n"
              "  mailHolders.uploads: date \"1-1-99\" is not a date\n");
}

// A missing file gets one message whether a view, --check or a named file asked for it. The whole
// of standard error is compared.
TEST(ViewerFile, MissingFileIsAClearError) {
    tb::ScopedTempDir dir;
    for (std::vector<std::string> args :
         {std::vector<std::string>{}, {"--check"}, {"nothere.dat"}}) {
        tb::RunResult r = viewStats(dir.path, args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // Only the last case names a file; the others must report the default name. The size is
        // tested first because the first case has no args[0] to read.
        std::string name =
            args.size() == 1 && args[0] == "nothere.dat" ? "nothere.dat" : "callerlg.dat";
        EXPECT_EQ(r.err, "tallyback-stats: no statistics file " + name + "\n");
    }
    // Nothing was made.
    EXPECT_FALSE(tb::fileExists(dir.file("callerlg.dat")));
    // The long form of the default name must not have been created either.
    EXPECT_FALSE(tb::fileExists(dir.file("callerlog.dat")));
}

TEST(ViewerFile, DefaultNameFollowsTheFileSystem) {
    // The test directory is not on an HPFS drive, so tallyback uses the short
    // name there, and so does the viewer; the long name is ignored.
    tb::ScopedTempDir dir;
    // The two files differ in their number of calls, 2 and 7, so the count in the output tells
    // which one was read.
    tb::writeFile(dir.file("callerlog.dat"), partlyFilled(2).bytes());
    tb::writeFile(dir.file("callerlg.dat"), partlyFilled(7).bytes());
    tb::RunResult r = viewStats(dir.path, {"--check"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "callerlg.dat: sound: 1001 slots, 7 calls stored\n");
    // A named file is read instead.
    r = viewStats(dir.path, {"--check", "callerlog.dat"});
    EXPECT_EQ(r.out, "callerlog.dat: sound: 1001 slots, 2 calls stored\n");
}

// A node's update holds the file (deny read and write) in another process:
// the viewer is refused, says so, waits, and reads the file once it is free.
TEST(ViewerFile, WaitsWhileANodeHoldsTheFile) {
    tb::ScopedTempDir dir;
    std::string path = dir.file("callerlg.dat");
    StatsFixture f = partlyFilled(4);
    tb::writeFile(path, f.bytes());

    // Let go after a second, while the viewer waits.
    tb::FileHolder holder;
    // The file must be held before the viewer starts, or the viewer could read it without waiting.
    // A failed ASSERT also returns at once, which is harmless here only because the thread does
    // not exist yet.
    ASSERT_TRUE(holder.start(path));
    // The thread uses the holder by reference. No ASSERT may stand between here and the join,
    // since leaving the test with a joinable thread ends the whole program.
    std::thread release([&holder] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        holder.stop();
    });
    auto start = std::chrono::steady_clock::now();
    tb::RunResult r = viewStats(dir.path, {"--check"});
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Joined before the holder is started again below, so that two threads do not work on it at
    // once.
    release.join();
    EXPECT_EQ(r.status, 0) << r.err;
    // An exact comparison: the notice appears once, not once for each retry.
    EXPECT_EQ(
        r.err,
        "tallyback-stats: callerlg.dat is held by a node's update; waiting up to 10 seconds\n");
    EXPECT_EQ(r.out, "callerlg.dat: sound: 1001 slots, 4 calls stored\n");
    // The bound is half a second, not a whole one, because the thread's second begins before the
    // clock is read and the measured time can fall a little short of it.
    EXPECT_GT(seconds, 0.5);  // it did wait for the holder

    // Held past the wait: ten seconds of pauses, sped up by faketime.
    if (!tb::haveFaketime()) GTEST_SKIP() << "faketime is not installed";
    // No thread releases the file this time, so the viewer has to give up by itself.
    ASSERT_TRUE(holder.start(path));
    // Under faketime the viewer's clock runs a hundred times as fast, so its ten-second wait takes
    // about a tenth of a second.
    r = viewStats(dir.path, {"--json"}, {tb::kFaketime, "-f", "+0 x100"});
    holder.stop();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "tallyback-stats: callerlg.dat is held by a node's update; waiting up to 10 seconds\n"
              "tallyback-stats: callerlg.dat is still held by a node's update after 10 seconds\n");
    // Read only after the holder has stopped, since it denies reading to others while it holds the
    // file.
    EXPECT_EQ(tb::readFile(path), f.bytes());
}

// Mistakes on the command line exit with 2, which sets them apart from trouble with the file,
// which exits with 1.
TEST(ViewerCommandLine, UsageErrorsExitTwoOnStandardError) {
    tb::ScopedTempDir dir;
    // A sound file is in place, so a refusal can only come from the arguments.
    tb::writeFile(dir.file("callerlg.dat"), newFile().bytes());
    struct Case {
        std::vector<std::string> args;
        // A part of the message, searched for and not compared whole. Messages use the long name
        // even when the short one was typed: -o is reported as --output and -n as --last.
        const char* says;
    } cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"-x"}, "unknown option '-x'"},
        {{"--last"}, "option '--last' needs a value"},
        {{"-o"}, "option '--output' needs a value"},
        {{"-o", ""}, "option '--output' needs a file name"},
        {{"--last", "0"}, "option '--last': 0 is out of range (1 to 2147483647)"},
        {{"--last=-2"}, "option '--last': -2 is out of range (1 to 2147483647)"},
        {{"-n", "99999999999"}, "option '--last': 99999999999 is out of range (1 to 2147483647)"},
        {{"--last", "3x"}, "option '--last' needs a whole number, not '3x'"},
        {{"--top", "0"}, "option '--top': 0 is out of range (1 to 2147483647)"},
        {{"--bulletin", "--hide-list", "2,10"},
         "option '--hide-list': 10 is out of range (0 to 9)"},
        {{"--bulletin", "--hide-list", "2,"}, "option '--hide-list' needs a whole number, not ''"},
        {{"--json", "--csv"}, "only one view may be given (--json and --csv)"},
        {{"--days", "--top", "3"}, "only one view may be given (--days and --top)"},
        {{"a.dat", "b.dat"}, "more than one file named ('b.dat')"},
        {{"--check", "-n", "3"}, "option '--last' does not go with --check, which lists no calls"},
        {{"--oneline", "--since", "2026-12-01"}, "option '--since' does not go with --oneline"},
        {{"--json", "--color"}, "option '--color' goes only with --bulletin"},
        {{"--hide-user", "X", "--oneline"},
         "option '--hide-user' does not go with --oneline, which lists no calls"},
        {{"--include-mail"}, "option '--include-mail' goes only with --bulletin and --html"},
        {{"--json", "--raw"}, "option '--raw' goes only with --csv"},
        {{"--html", "--compact"}, "option '--compact' goes only with --bulletin"},
        {{"--csv", "--header", "h.txt"}, "option '--header' goes only with --bulletin"},
        {{"--bulletin", "--footer="}, "option '--footer' needs a file name"},
        {{"--bulletin", "--hide-place"}, "option '--hide-place' goes only with --html"},
        {{"--html", "--color"}, "option '--color' goes only with --bulletin"},
        {{"--bulletin", "--title", "X"}, "option '--title' goes only with --html"},
        {{"--html", "--oneline"}, "only one view may be given (--html and --oneline)"},
        {{"--since", "2026-13-01"},
         "option '--since' needs a date (2026-12-25) or a date and time"},
        {{"--until", "2026-02-30"}, "option '--until' needs a date"},
        {{"--since", "2026-12-25 24:00"}, "option '--since' needs a date"},
        {{"--since", "2026-12-25", "--until", "2026-12-24 23:59"}, "--since is later than --until"},
    };
    // The failure text below reads args[0], so a case added to the table needs at least one
    // argument.
    for (const Case& c : cases) {
        tb::RunResult r = viewStats(dir.path, c.args);
        EXPECT_EQ(r.status, 2) << c.args[0];
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("tallyback-stats: ", 0), 0u);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // Each usage error also has to point the user to --help.
        EXPECT_NE(r.err.find("--help"), std::string::npos);
    }
}

// At this point the directory holds no statistics file, so help and version must answer without
// one.
TEST(ViewerCommandLine, HelpVersionAndOptionForms) {
    tb::ScopedTempDir dir;
    for (const char* form : {"--help", "-h"}) {
        tb::RunResult help = viewStats(dir.path, {form});
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.err, "");
        EXPECT_EQ(help.out.rfind("Usage: tallyback-stats [OPTION]... [FILE]\n", 0), 0u);
        for (const char* option :
             {"--json",       "--csv",          "--bulletin", "--hours",       "--days",
              "--nodes",      "--top N",        "--oneline",  "--html",        "--title",
              "--check",      "--last N",       "--since",    "--until",       "--hide-list",
              "--hide-user",  "--include-mail", "--color",    "--output FILE", "--watch",
              "-V, --version"})
            EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    for (const char* form : {"--version", "-V"}) {
        tb::RunResult version = viewStats(dir.path, {form});
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out, std::string("tallyback-stats ") + TALLYBACK_VERSION + "\n");
    }

    // "--" ends the options, so a file may be called like one; a view given
    // twice is still one view; options may follow the file.
    tb::writeFile(dir.file("--json"), newFile().bytes());
    // Without the "--", the last word would be taken as the option --json and clash with --check
    // as a second view.
    tb::RunResult r = viewStats(dir.path, {"--check", "--check", "--", "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "--json: sound: 1001 slots, 1 call stored\n");
    tb::writeFile(dir.file("s.dat"), partlyFilled(5).bytes());
    // The short run puts the file first and joins the number to -n; the long run uses --last=2 and
    // puts the file last. Both must give the same bytes.
    tb::RunResult shortForms = viewStats(dir.path, {"s.dat", "-c", "-n2"});
    tb::RunResult longForms = viewStats(dir.path, {"--csv", "--last=2", "s.dat"});
    EXPECT_EQ(shortForms.status, 0) << shortForms.err;
    EXPECT_EQ(shortForms.out, longForms.out);
    // One heading line and the two calls asked for, out of five stored. This also keeps the
    // comparison above from passing on two empty outputs.
    EXPECT_EQ(std::count(shortForms.out.begin(), shortForms.out.end(), '\n'), 3);
}

// A file that cannot be opened is said in words, with no return code.
TEST(ViewerFile, OpenFailureInPlainWords) {
    tb::ScopedTempDir dir;
    // A directory exists under the given name but is no readable file, so the message must differ
    // from the one for a missing file.
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("adir.dat")));
    tb::RunResult r = viewStats(dir.path, {"adir.dat"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tallyback-stats: cannot open adir.dat: it is a directory\n");
}
