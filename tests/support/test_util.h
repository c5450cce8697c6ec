// Shared test support: scoped temporary directories, file helpers, running
// the real program, and builders for caller logs and board configurations.
#pragma once

#include <string>
#include <vector>

namespace tb {

// A fresh directory under $TMPDIR (or /tmp), removed with all it holds when
// the object goes away, also when an assertion has failed.
struct ScopedTempDir {
    ScopedTempDir();
    ~ScopedTempDir();
    ScopedTempDir(const ScopedTempDir&) = delete;
    ScopedTempDir& operator=(const ScopedTempDir&) = delete;
    std::string path;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);  // "" when missing
bool fileExists(const std::string& path);
long fileSize(const std::string& path);  // -1 when missing

// The names in directory, sorted, without "." and "..".
std::vector<std::string> namesIn(const std::string& directory);

struct RunResult {
    int status = -1;  // exit status, or 128 + signal when killed
    std::string out;  // standard output
    std::string err;  // standard error
};

struct RunOptions {
    std::string cwd;                  // working directory of the child
    std::vector<std::string> env;     // the whole environment ("NAME=value")
    std::vector<std::string> prefix;  // e.g. {"/usr/bin/faketime", "-f", "+0 x1000"}
    std::vector<std::string> args;    // arguments after the program
    std::string program;              // default: the built tallyback
};

// Put in a run's environment, it makes the run one of the program's traced
// twin (tests/hooks), whose system calls take the faults that the TB_
// variables beside it ask for (TB_CRASH_AT, TB_FAIL_AT, TB_DISK_FULL_AT,
// TB_STOP_AT, TB_CRASH_AT_RENAME, TB_SHARE_NAMES, TB_FAIL_FS_QUERY).
inline const char* const kFaultHooks = "TB_FAULT_HOOKS=1";

// The environment a child gets: env, with TZ=UTC when it names no TZ (a
// bare "TZ" among env leaves TZ unset, for the host's own zone), and
// the sanitizer options of the test run (ASAN_OPTIONS, UBSAN_OPTIONS) passed
// on with env's own options for them appended, so that they add to what CI
// sets instead of replacing it.  A preloaded faketime is let go before the
// sanitizer runtime (verify_asan_link_order=0).
std::vector<std::string> childEnvironment(const std::vector<std::string>& env);

// libfaketime's path, or "" where faketime is not installed.
std::string faketimeLibrary();

// The faketime wrapper, as a run's prefix names it to set the run's clock.
// No run starts the wrapper itself (runProgram): it only marks the clock.
inline const char* const kFaketime = "/usr/bin/faketime";

// A clock as a run's prefix: it starts at moment ("YYYY-MM-DD hh:mm:ss",
// UTC) when the run starts, and runs on.
inline std::vector<std::string> clockAt(const std::string& moment) {
    return {kFaketime, "-f", "@" + moment};
}

// A fast clock as a run's prefix: it starts at noon of 10 February 2024 and
// runs 1000 times fast, so that a 10-second pause takes 10 ms and every run
// of a test falls on that one day, whatever the real date and time.
inline const char* const kFastNoon = "2024-02-10 12:00:00";
inline std::vector<std::string> fastClock() {
    return {kFaketime, "-f", "@" + std::string(kFastNoon) + " x1000"};
}

// A clock for the runs of a test that compares them (Node::clock): each run
// starts at 09:00 on 10 February 2024, the fast clock's day, so that the
// day, the hour and the minute are the same for all of them.
inline std::vector<std::string> boardClock() { return clockAt("2024-02-10 09:00:00"); }

// The clock of every run that the tests start without one of their own:
// the libfaketime clock setting in TALLYBACK_TEST_FAKETIME, so that the
// whole suite can be run at any date.  A start moment ("@2038-01-19
// 03:15:00", with " xN" for a fast clock) is where the test program's own
// start is put: the runs of one test see the clock run on from there, as
// they would see the real one.  A stopped moment ("2028-02-29 12:00:00") and
// an offset ("+3d", "-7200") are taken as they stand.  "" when unset (the
// real clock); what it cannot read throws.
std::string suiteFaketime();
// The moment that clock shows now, in seconds since 1970 (UTC).
long long suiteNow();

// True where a faketime prefix sets a run's clock: on Linux when faketime is
// installed; on Windows always, the traced program's clock standing in.
bool haveFaketime();

// Runs the program to its end with the given environment (childEnvironment)
// and no standard input.  The faketime wrapper anywhere in the prefix
// ("faketime -f WHEN" or "faketime TIME", also after setpriv or prlimit) is
// run as what the wrapper sets up: libfaketime preloaded with FAKETIME.  The
// wrapper itself is never started: it names a semaphore after its process
// number and leaves it behind when it is killed, and over thousands of runs
// a later wrapper given the same number fails ("sem_open: File exists").  A
// run given no clock (no faketime prefix, no FAKETIME) gets suiteFaketime().
// Under Wine, which no preloaded library reaches, a clock runs the
// program's traced twin instead: a moment becomes its clock stopped there
// (TB_NOW), an offset its clock moved (TB_CLOCK_OFFSET), a fast clock
// ("+0 x100", "@2024-02-10 12:00:00 x1000") its pauses made that many times
// shorter (TB_SLEEP_DIVISOR).  There a run is always in UTC: Windows takes
// the zone from the system, not from TZ.
RunResult runProgram(const RunOptions& options);

#ifdef _WIN32
// For a run started otherwise: its clock (the faketime prefix, or else
// suiteFaketime()) and kFaultHooks made into the traced twin as program,
// with the clock's settings in env, as runProgram does.
void clockForWine(RunOptions& options);
#endif

// A program started in the background, read while it runs.
struct Background {
    int pid = -1;
    int out = -1;  // its standard output, and standard error
    int err = -1;
    RunResult result;  // what was read so far; status once finished
};

// Starts the program as runProgram does, without waiting for it.
Background startProgram(const RunOptions& options);
#ifndef _WIN32
// Starts the program as startProgram does, with a pseudo-terminal of rows
// and columns as its controlling terminal and standard input, output and
// error; out is the terminal's other side, which reads what the program
// writes and takes what a sysop types.  err stays -1.
Background startInTerminal(const RunOptions& options, int rows, int columns);
#endif
// Reads its standard output until it holds needle; false when the output
// ended first.
bool readOutputUntil(Background& child, const std::string& needle);
// Reads the rest of both outputs and waits for the end; the exit status, or
// 128 + signal when killed.
int finishProgram(Background& child);

// Convenience: tallyback in dir with PCBDAT and PCBNODE set, plus extra env.
RunResult runTallyback(const std::string& dir, const std::string& pcbdat, int node,
                       const std::vector<std::string>& extraEnv = {});

// One 64-byte caller-log record: text padded with blanks to 62 columns (cut
// at 62), then CR LF.
std::string logRecord(const std::string& text);
// The separator line: 62 '*'.
std::string separatorRecord();
// A whole log: each text one record; "*" alone stands for a separator.
std::string callerLog(const std::vector<std::string>& lines);

// A board configuration file with CR LF line ends: 221 lines, the 30th
// holding line30 and the 221st line221, the rest filler.
std::string boardConfig(const std::string& line30, const std::string& line221);

}  // namespace tb
