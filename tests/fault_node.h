// What the fault runs share: node 1 of a tb::Node, its sessions, the tools
// that bend a run (faketime, prlimit, setpriv on Linux; the traced program's
// own countdowns and clock under Wine).  Runs are real runs of the
// built tallyback; snapshot() takes every file's bytes so that a test can
// show that a failed run damaged nothing.
#pragma once

#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/node.h"
#include "support/test_util.h"
#ifdef _WIN32
#include "support/win32_process.h"
#endif

namespace fault {

constexpr const char* kStatsName = "callerlg.dat";  // no Linux file system is HPFS
constexpr long kNewStatsSize = 132496;
constexpr const char* kFaketime = "/usr/bin/faketime";
constexpr const char* kPrlimit = "/usr/bin/prlimit";
constexpr const char* kSetpriv = "/usr/bin/setpriv";

// Pauses of the statistics step pass 1000 times faster (50 waits: 0.5 s),
// on a clock that starts at noon of one day (tb::fastClock): fastClock()
// runs before the program, fastPauses() goes into its environment.  Wine
// runs no faketime, so there the traced program stops its clock at that
// noon and shortens its own pauses.
using tb::fastClock;
#ifdef _WIN32
inline std::vector<std::string> fastPauses() { return {tb::kFaultHooks, "TB_SLEEP_DIVISOR=1000"}; }
#else
inline std::vector<std::string> fastPauses() { return {}; }
#endif

// The login line of a caller session with the given start minute of the day.
inline std::string loginLine(const std::string& user, int minute) {
    char text[80];
    std::snprintf(text, sizeof text, "10-02-24 (%02d:%02d) (1) %s (28800)  -  ANYTOWN, NY",
                  minute / 60 % 24, minute % 60, user.c_str());
    return text;
}

inline std::vector<std::string> sessionLines(const std::string& user, int minute) {
    char logoff[80];
    std::snprintf(logoff, sizeof logoff, "10-02-24 (%02d:%02d) %s Off Normally",
                  (minute + 1) / 60 % 24, (minute + 1) % 60, user.c_str());
    return {loginLine(user, minute),
            "      Caller Security: 20",
            "      Batch Dnld: 2 Bytes: 2048 Avg. CPS: 100",
            "      Message Left: to ALL",
            logoff,
            "*"};
}

// Node 1's caller log: one separator and the given sessions.
inline void sessions(const tb::Node& node, const std::vector<std::pair<std::string, int>>& list) {
    std::vector<std::string> lines = {"*"};
    for (const auto& [user, minute] : list) {
        auto more = sessionLines(user, minute);
        lines.insert(lines.end(), more.begin(), more.end());
    }
    node.writeCallerLog(1, lines);
}

// A run started in the background, on either host: the runs that go at
// once.
#ifdef _WIN32
using Started = tb::WinChild;

inline Started start(const tb::RunOptions& given) {
    tb::WinChild child;
    tb::RunOptions o = given;
    tb::clockForWine(o);
    std::vector<std::string> argv = {o.program};
    argv.insert(argv.end(), o.args.begin(), o.args.end());
    std::vector<std::string> env = o.env;
    env.push_back("TZ=UTC");
    env.erase(std::remove(env.begin(), env.end(), std::string(tb::kFaultHooks)), env.end());
    EXPECT_TRUE(tb::spawn(argv, env, o.cwd, &child)) << "cannot start " << o.program;
    return child;
}

inline int finished(Started& child, std::string* out) {
    int status = child.process != nullptr ? tb::finish(child) : -1;
    *out = child.text;
    return status;
}

// Reads its output until it holds needle; false when it ended first.
inline bool readUntil(Started& child, const std::string& needle, std::string* out) {
    bool found = tb::readUntil(child, needle);
    *out = child.text;
    return found;
}
#else
using Started = tb::Background;

inline Started start(const tb::RunOptions& o) { return tb::startProgram(o); }

inline int finished(Started& child, std::string* out) {
    int status = tb::finishProgram(child);
    *out = child.result.out;
    return status;
}

inline bool readUntil(Started& child, const std::string& needle, std::string* out) {
    bool found = tb::readOutputUntil(child, needle);
    *out = child.result.out;
    return found;
}
#endif

using tb::differences;

#ifndef _WIN32
// True when the process pid is stopped (TB_STOP_AT holds it at a step).
inline bool stopped(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'T';
}

// As root, permissions stop nothing: such runs go through setpriv as the
// unprivileged user 65534.  Empty when the test need not (or cannot) do so;
// *reason says why a permission case cannot be run at all.
inline bool unprivilegedPrefix(const tb::Node& node, std::vector<std::string>* prefix,
                               std::string* reason) {
    prefix->clear();
    if (geteuid() != 0) return true;
    if (!tb::fileExists(kSetpriv)) {
        *reason = "running as root and setpriv is missing: permissions would not stop the run";
        return false;
    }
    *prefix = {kSetpriv, "--reuid=65534", "--regid=65534", "--clear-groups"};
    // The unprivileged user must reach the node at all.
    tb::RunOptions probe;
    probe.prefix = *prefix;
    probe.program = "/usr/bin/test";
    probe.args = {"-w", node.work};
    if (tb::runProgram(probe).status != 0) {
        *reason = "user 65534 cannot reach the temporary directory " + node.work;
        return false;
    }
    // Nor can it run the program when the build lies in a directory only root
    // may enter (a checkout under mktemp -d).
    probe.args = {"-x", TALLYBACK_BIN};
    if (tb::runProgram(probe).status != 0) {
        *reason = std::string("user 65534 cannot run ") + TALLYBACK_BIN;
        return false;
    }
    return true;
}
#endif

}  // namespace fault
