#include "support/test_util.h"

#ifdef _WIN32
#include <process.h>
#include <atomic>
#include <chrono>

#include "support/win32_process.h"
#else
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tb {

#ifdef _WIN32
ScopedTempDir::ScopedTempDir() {
    static std::atomic<unsigned> serial{0};
    auto base = std::filesystem::temp_directory_path();
    // create_directory returns false both on an error and when the name already exists, so either
    // case moves on to a new candidate. The serial differs on each try, which keeps two objects
    // made in the same clock tick of one process apart.
    for (int tries = 0; tries < 100; ++tries) {
        auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        auto candidate = base / ("tallyback-test-" + std::to_string(_getpid()) + "-" +
                                 std::to_string(serial++) + "-" + std::to_string(stamp % 100000));
        std::error_code error;
        if (std::filesystem::create_directory(candidate, error)) {
            path = candidate.string();
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary directory");
}

ScopedTempDir::~ScopedTempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}
#else
ScopedTempDir::ScopedTempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tallyback-test-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable buffer with a terminating NUL; the
    // finished name is read back from that same buffer.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
    path = buffer.data();
}

ScopedTempDir::~ScopedTempDir() {
    std::error_code ignored;
    // Give back write and search rights a test may have taken away.
    for (auto it = std::filesystem::recursive_directory_iterator(path, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // The iterator steps into a directory only on the next increment, so the rights have to be
        // restored here, before the loop moves on. Errors go to ignored because a destructor must
        // not throw.
        if (it->is_directory(ignored)) chmod(it->path().c_str(), 0700);
    }
    chmod(path.c_str(), 0700);
    std::filesystem::remove_all(path, ignored);
}
#endif

void writeFile(const std::string& path, const std::string& bytes) {
    // Binary mode keeps CR LF and lone LF bytes exactly as given on both hosts. The stream is
    // flushed and closed when out goes out of scope.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing file and an empty one give the same result here; a test that must tell them apart
    // needs fileExists.
    if (!in) return "";
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

namespace {

// Seconds since 1970-01-01 of a civil date and time, counted as UTC.
long long civilSeconds(int year, int month, int day, int hour, int minute, int second) {
    // The year is counted from March, which puts the leap day at its end; January and February
    // belong to the year before. For 1970-01-01 this gives y = 1969, era = 4, yoe = 369 and doy =
    // 306, and so 584388 + 134685 + 92 - 3 + 306 - 719468 = 0 days.
    long long y = year - (month <= 2 ? 1 : 0);
    long long era = (y >= 0 ? y : y - 399) / 400;
    long long yoe = y - era * 400;
    long long doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    long long days = era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

// "YYYY-MM-DD hh:mm:ss" as seconds, read in UTC as every run's zone is
// (childEnvironment); false when text is no such moment.
bool momentSeconds(const std::string& text, long long* seconds) {
    int y, mo, d, h, mi, s;
    char rest;
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d%c", &y, &mo, &d, &h, &mi, &s, &rest) != 6)
        return false;
    *seconds = civilSeconds(y, mo, d, h, mi, s);
    return true;
}

// An offset of libfaketime's ("+120", "-3d", "+2h") in seconds; false when
// text is none.
bool offsetSeconds(const std::string& text, long long* seconds) {
    char* end = nullptr;
    long long value = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str() || (text[0] != '+' && text[0] != '-')) return false;
    const std::string unit = end;
    const long long scale = unit.empty() || unit == "s" ? 1
                            : unit == "m"               ? 60
                            : unit == "h"               ? 3600
                            : unit == "d"               ? 86400
                            : unit == "y"               ? 365 * 86400LL
                                                        : 0;
    *seconds = value * scale;
    return scale != 0;
}

// A clock's " xN" (N times as fast) split off clock: N, or 0 without one.
unsigned splitSpeed(std::string& clock) {
    std::size_t x = clock.rfind(" x");
    if (x == std::string::npos) return 0;
    unsigned factor = static_cast<unsigned>(std::strtoul(clock.c_str() + x + 2, nullptr, 10));
    clock.erase(x);
    return factor;
}

}  // namespace

std::string suiteFaketime() {
    static const std::string clock = [] {
        const char* given = std::getenv("TALLYBACK_TEST_FAKETIME");
        if (given == nullptr || *given == '\0') return std::string();
        std::string setting = given;
        if (setting[0] != '@') return setting;
        std::string moment = setting.substr(1);
        const unsigned speed = splitSpeed(moment);
        long long seconds = 0;
        if (!momentSeconds(moment, &seconds))
            throw std::runtime_error(std::string("TALLYBACK_TEST_FAKETIME=") + given +
                                     ": a start moment is \"@YYYY-MM-DD hh:mm:ss\"");
        // The offset from this program's start, so that each of its runs
        // starts later than the one before, as on the real clock.
        const long long offset = seconds - static_cast<long long>(std::time(nullptr));
        return (offset < 0 ? "" : "+") + std::to_string(offset) +
               (speed != 0 ? " x" + std::to_string(speed) : "");
    }();
    return clock;
}

long long suiteNow() {
    std::string setting = suiteFaketime();
    const long long real = static_cast<long long>(std::time(nullptr));
    splitSpeed(setting);
    long long seconds = 0;
    if (setting.empty()) return real;
    if (offsetSeconds(setting, &seconds)) return real + seconds;
    if (momentSeconds(setting, &seconds)) return seconds;
    throw std::runtime_error("TALLYBACK_TEST_FAKETIME=" + setting +
                             ": not a clock these tests read");
}

namespace {

// The program options name, or its traced twin when the environment asks
// for the fault hooks (kFaultHooks, taken out of env).
std::string programFor(const RunOptions& options, std::vector<std::string>& env) {
    std::string program = options.program.empty() ? std::string(TALLYBACK_BIN) : options.program;
    auto hooks = std::find(env.begin(), env.end(), std::string(kFaultHooks));
    if (hooks == env.end()) return program;
    // The marker is only a request to the harness, so the child does not see it, while the TB_
    // variables beside it stay in env. A program other than the two known builds has no twin here
    // and runs as named, still without the marker.
    env.erase(hooks);
    if (program == TALLYBACK_BIN) return TALLYBACK_BIN_TRACED;
    if (program == TALLYBACK_BIN_STATS) return TALLYBACK_BIN_STATS_TRACED;
    return program;
}

// True for the programs the suite's clock reaches: Tallyback's own and
// their traced twins, not the tools a test runs beside them.
bool setsItsClock(const RunOptions& options) {
    const std::string& program = options.program;
    return program.empty() || program == TALLYBACK_BIN || program == TALLYBACK_BIN_STATS ||
           program == TALLYBACK_BIN_TRACED || program == TALLYBACK_BIN_STATS_TRACED;
}

}  // namespace

#ifdef _WIN32
bool fileExists(const std::string& path) {
    std::error_code error;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as
    // existing, as with lstat in the POSIX version.
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

long fileSize(const std::string& path) {
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    return error ? -1 : static_cast<long>(size);
}

std::string faketimeLibrary() { return ""; }

bool haveFaketime() { return true; }

namespace {

// A run's clock made into the settings of the traced twin (kFaultHooks):
// the faketime prefix, or else suiteFaketime().  A fast clock ("+0 xN",
// "@MOMENT xN") shortens its pauses N times, a moment stops its clock there,
// an offset moves it.  libfaketime reads "YYYY-MM-DD HH:MM:SS" in the run's
// zone, which is UTC here (runProgram), and seconds with FAKETIME_FMT=%s.
void setClockForWine(std::vector<std::string>& prefix, std::vector<std::string>& env,
                     bool suiteClock) {
    std::string when;
    bool seconds = false;
    if (prefix.size() >= 2 && prefix[0] == kFaketime) {
        const bool direct = prefix[1] == "-f";
        if (direct && prefix.size() < 3) return;
        when = direct ? prefix[2] : "@" + prefix[1];
        prefix.erase(prefix.begin(), prefix.begin() + (direct ? 3 : 2));
        for (const std::string& e : env) seconds = seconds || e == "FAKETIME_FMT=%s";
    } else {
        for (const std::string& e : env)
            if (e.rfind("TB_NOW=", 0) == 0 || e.rfind("TB_CLOCK_OFFSET=", 0) == 0) return;
        when = suiteClock ? suiteFaketime() : "";
        if (when.empty()) return;
    }
    env.push_back(kFaultHooks);
    if (const unsigned factor = splitSpeed(when); factor != 0)
        env.push_back("TB_SLEEP_DIVISOR=" + std::to_string(factor));
    long long moment = 0;
    if (offsetSeconds(when, &moment)) {
        if (moment != 0) env.push_back("TB_CLOCK_OFFSET=" + std::to_string(moment));
        return;
    }
    const std::string text = when[0] == '@' ? when.substr(1) : when;
    if (seconds) {
        env.push_back("TB_NOW=" + text);
        return;
    }
    if (!momentSeconds(text, &moment))
        throw std::runtime_error("faketime " + when + ": no moment the traced program takes");
    env.push_back("TB_NOW=" + std::to_string(moment));
}

}  // namespace

void clockForWine(RunOptions& options) {
    setClockForWine(options.prefix, options.env, setsItsClock(options));
    options.program = programFor(options, options.env);
}

RunResult runProgram(const RunOptions& options) {
    std::vector<std::string> argv = options.prefix;
    std::vector<std::string> env = options.env;
    setClockForWine(argv, env, setsItsClock(options));
    argv.push_back(programFor(options, env));
    argv.insert(argv.end(), options.args.begin(), options.args.end());
    // Windows takes the zone from the system, and a process under Wine the
    // one Wine started with (TZ=UTC, scripts/test-win.sh): a run given any
    // other would not be run in it.
    bool namesTz = false;
    for (const auto& e : env) {
        if (e.rfind("TZ=", 0) != 0) continue;
        if (e != "TZ=UTC") throw std::runtime_error(e + ": a Windows run keeps the system's zone");
        namesTz = true;
    }
    if (!namesTz) env.push_back("TZ=UTC");
    WinChild child;
    if (!spawn(argv, env, options.cwd, &child))
        throw std::runtime_error("cannot start " + argv[0] + " (error " +
                                 std::to_string(child.startError) + ")");
    RunResult result;
    result.status = finish(child);
    result.out = child.text;
    result.err = child.err;
    return result;
}
#else
bool fileExists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

long fileSize(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return -1;
    return static_cast<long>(st.st_size);
}

namespace {

// Reads both pipes side by side until each has ended. Reading one to its end first could hang: a
// child blocked on the other, full pipe would never close the first. Descriptors are closed here,
// so the caller must forget its copies, as finishProgram does by setting them to -1.
void drain(int outFd, int errFd, std::string& out, std::string& err) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    int open = (outFd >= 0) + (errFd >= 0);  // one may be read to its end already
    char buffer[4096];
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // poll skips negative descriptors, which is how an output that has ended drops out.
            // POLLHUP and POLLERR must lead to a read too, since the end of a pipe may be reported
            // without POLLIN and is only counted once read returns 0.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? out : err).append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

}  // namespace

std::vector<std::string> childEnvironment(const std::vector<std::string>& given) {
    std::vector<std::string> env;
    std::string asan = "verify_asan_link_order=0";
    std::string ubsan;
    if (const char* outer = std::getenv("ASAN_OPTIONS")) asan = std::string(outer) + ":" + asan;
    if (const char* outer = std::getenv("UBSAN_OPTIONS")) ubsan = outer;
    bool hasTz = false;
    for (const auto& e : given) {
        // Later options win: the test's own come last.
        if (e.rfind("ASAN_OPTIONS=", 0) == 0) {
            asan += ":" + e.substr(13);
        } else if (e.rfind("UBSAN_OPTIONS=", 0) == 0) {
            ubsan += (ubsan.empty() ? "" : ":") + e.substr(14);
        } else if (e == "TZ") {
            hasTz = true;  // TZ left unset: the host's own zone (/etc/localtime)
        } else {
            hasTz = hasTz || e.rfind("TZ=", 0) == 0;
            env.push_back(e);
        }
    }
    if (!hasTz) env.push_back("TZ=UTC");
    env.push_back("ASAN_OPTIONS=" + asan);
    if (!ubsan.empty()) env.push_back("UBSAN_OPTIONS=" + ubsan);
    return env;
}

std::string faketimeLibrary() {
    // The first readable candidate wins; the directory differs with the distribution and the
    // processor.
    for (const char* path : {"/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                             "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
                             "/usr/lib/faketime/libfaketime.so.1"})
        if (access(path, R_OK) == 0) return path;
    return "";
}

bool haveFaketime() { return access(kFaketime, X_OK) == 0 && !faketimeLibrary().empty(); }

namespace {

// The faketime wrapper anywhere in prefix taken out: "faketime -f WHEN"
// becomes FAKETIME=WHEN, "faketime TIME" a clock that starts at TIME and
// runs (FAKETIME=@TIME).  A run without it, and without a FAKETIME of its
// own, gets suiteFaketime().  libfaketime is preloaded after whatever env
// preloads already, into the program alone: behind tools in prefix
// (setpriv, prlimit) it is set by env(1) where the wrapper stood, so that
// a tool that changes the user does not start the library as another.
void setClock(std::vector<std::string>& prefix, std::vector<std::string>& env, bool suiteClock) {
    std::string when;
    auto at = std::find(prefix.begin(), prefix.end(), std::string(kFaketime));
    if (at != prefix.end()) {
        const bool direct = at + 1 != prefix.end() && at[1] == "-f";
        const std::size_t words = direct ? 3 : 2;
        if (static_cast<std::size_t>(prefix.end() - at) < words)
            throw std::runtime_error("a faketime prefix without its time");
        when = direct ? at[2] : "@" + at[1];
        prefix.erase(at, at + static_cast<std::ptrdiff_t>(words));
    } else {
        for (const auto& e : env)
            if (e.rfind("FAKETIME=", 0) == 0) return;
        when = suiteClock ? suiteFaketime() : "";
        if (when.empty()) return;
    }
    const std::string library = faketimeLibrary();
    if (library.empty()) throw std::runtime_error("a clock for a run, and libfaketime is missing");
    std::string preload = library;
    for (const auto& e : env)
        if (e.rfind("LD_PRELOAD=", 0) == 0) preload = e.substr(11) + ":" + library;
    if (!prefix.empty()) {
        prefix.insert(prefix.end(), {"/usr/bin/env", "FAKETIME=" + when, "LD_PRELOAD=" + preload});
        return;
    }
    env.erase(std::remove_if(env.begin(), env.end(),
                             [](const std::string& e) { return e.rfind("LD_PRELOAD=", 0) == 0; }),
              env.end());
    env.push_back("FAKETIME=" + when);
    env.push_back("LD_PRELOAD=" + preload);
}

// libfaketime names a semaphore and a shared memory object after the
// process that preloads it, and removes them when the process exits; a run
// that is killed or ends at a fault leaves them in /dev/shm, and a later
// process given the same number fails at its start.  None of them can
// belong to a live process once that number is a child of ours: they are
// removed before the child runs and after it has ended.  Safe in a child
// between fork and exec: no allocation, only unlink.
void removeClockLeftovers(pid_t pid) {
    char digits[24];
    int n = 0;
    for (unsigned long v = static_cast<unsigned long>(pid); n == 0 || v != 0; v /= 10)
        digits[n++] = static_cast<char>('0' + v % 10);
    char sem[64] = "/dev/shm/sem.faketime_sem_";
    char shm[64] = "/dev/shm/faketime_shm_";
    std::size_t semEnd = std::strlen(sem), shmEnd = std::strlen(shm);
    while (n > 0) {
        sem[semEnd++] = shm[shmEnd++] = digits[--n];
    }
    sem[semEnd] = shm[shmEnd] = '\0';
    unlink(sem);
    unlink(shm);
}

// A background child's command line and environment, with its clock, as
// execve takes them.
struct ChildCommand {
    std::vector<std::string> argv;
    std::vector<std::string> env;
    std::vector<char*> argvp, envp;

    explicit ChildCommand(const RunOptions& options)
        : argv(options.prefix), env(childEnvironment(options.env)) {
        setClock(argv, env, setsItsClock(options));
        argv.push_back(programFor(options, env));
        argv.insert(argv.end(), options.args.begin(), options.args.end());
        for (auto& a : argv) argvp.push_back(a.data());
        argvp.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
    }
    ChildCommand(const ChildCommand&) = delete;  // argvp and envp point into argv and env
};

}  // namespace

Background startProgram(const RunOptions& options) {
    ChildCommand command(options);
    std::vector<char*>& argvp = command.argvp;
    std::vector<char*>& envp = command.envp;

    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
        removeClockLeftovers(getpid());
        execve(argvp[0], argvp.data(), envp.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    Background child;
    child.pid = pid;
    child.out = outPipe[0];
    child.err = errPipe[0];
    return child;
}

Background startInTerminal(const RunOptions& options, int rows, int columns) {
    ChildCommand command(options);
    std::vector<char*>& argvp = command.argvp;
    std::vector<char*>& envp = command.envp;

    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) throw std::runtime_error("forkpty failed");
    if (pid == 0) {
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
        removeClockLeftovers(getpid());
        execve(argvp[0], argvp.data(), envp.data());
        _exit(127);
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);
    Background child;
    child.pid = pid;
    child.out = master;
    return child;
}

bool readOutputUntil(Background& child, const std::string& needle) {
    char buffer[4096];
    // The search runs over all text collected so far, so a needle split between two reads is
    // found, and one that came earlier returns at once. Standard error is not read here; it waits
    // in its pipe until finishProgram.
    while (child.result.out.find(needle) == std::string::npos) {
        if (child.out < 0) return false;
        ssize_t n = read(child.out, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            close(child.out);
            child.out = -1;
            return false;
        }
        child.result.out.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

int finishProgram(Background& child) {
    drain(child.out, child.err, child.result.out, child.result.err);
    child.out = child.err = -1;
    int status = 0;
    while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    removeClockLeftovers(child.pid);
    if (WIFEXITED(status))
        child.result.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        child.result.status = 128 + WTERMSIG(status);
    return child.result.status;
}

RunResult runProgram(const RunOptions& options) {
    Background child = startProgram(options);
    finishProgram(child);
    return child.result;
}

#endif

// Both hosts: the names in a directory, sorted.
std::vector<std::string> namesIn(const std::string& directory) {
    std::vector<std::string> names;
    // This form of the iterator throws when the directory is missing or cannot be read. Sorting
    // afterwards is needed because the order of entries is unspecified.
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

RunResult runTallyback(const std::string& dir, const std::string& pcbdat, int node,
                       const std::vector<std::string>& extraEnv) {
    RunOptions options;
    options.cwd = dir;
    // No program is named, so programFor falls back to TALLYBACK_BIN, or to its traced twin when
    // extraEnv holds kFaultHooks.
    options.env = {"PCBDAT=" + pcbdat, "PCBNODE=" + std::to_string(node)};
    options.env.insert(options.env.end(), extraEnv.begin(), extraEnv.end());
    return runProgram(options);
}

std::string logRecord(const std::string& text) {
    // "HELLO" is padded with 57 blanks to 62 columns and becomes 64 bytes with its line end; an
    // empty text gives a blank record of the same size.
    std::string line = text.substr(0, 62);
    line.resize(62, ' ');
    return line + "\r\n";
}

std::string separatorRecord() { return logRecord(std::string(62, '*')); }

std::string callerLog(const std::vector<std::string>& lines) {
    std::string log;
    // Only a text that is exactly "*" becomes a separator; "**" is an ordinary record. Each entry
    // adds 64 bytes, so record i starts at offset 64 * i, counting from 0.
    for (const auto& line : lines) log += line == "*" ? separatorRecord() : logRecord(line);
    return log;
}

std::string boardConfig(const std::string& line30, const std::string& line221) {
    std::string text;
    // Lines are counted from 1. The line end is added below for every line, so line30 and line221
    // must come without one; a line break inside line30 would shift all that follow.
    for (int n = 1; n <= 221; ++n) {
        if (n == 30)
            text += line30;
        else if (n == 221)
            text += line221;
        else
            text += "line " + std::to_string(n);
        text += "\r\n";
    }
    return text;
}

}  // namespace tb
