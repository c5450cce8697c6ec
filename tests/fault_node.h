// A node for the fault runs: a board directory holding the board
// configuration and the caller log, and a working directory where the
// statistics file, the run markers and the no-show lists live.  Runs are real
// runs of the built tallyback; snapshot() takes every file's bytes so that a
// test can show that a failed run damaged nothing.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/test_util.h"

namespace fault {

constexpr const char* kStatsName = "callerlg.dat";  // no Linux file system is HPFS
constexpr long kNewStatsSize = 132496;
constexpr const char* kFaketime = "/usr/bin/faketime";
constexpr const char* kPrlimit = "/usr/bin/prlimit";
constexpr const char* kSetpriv = "/usr/bin/setpriv";

// Pauses of the statistics step pass 1000 times faster (50 waits: 0.5 s).
inline std::vector<std::string> fastClock() { return {kFaketime, "-f", "+0 x1000"}; }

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
    return {loginLine(user, minute), "      Caller Security: 20",
            "      Batch Dnld: 2 Bytes: 2048 Avg. CPS: 100", "      Message Left: to ALL",
            logoff, "*"};
}

struct Node {
    tb::ScopedTempDir root;
    std::string board = root.file("board");
    std::string work = root.file("work");
    std::string pcbdat = board + "/board.dat";
    std::string callerLog = board + "/CALLER1";

    Node() {
        mkdir(board.c_str(), 0755);
        mkdir(work.c_str(), 0777);
        chmod(work.c_str(), 0777);  // the unprivileged runs write here
        chmod(root.path.c_str(), 0755);
        tb::writeFile(pcbdat, tb::boardConfig(board + "/CALLER", "10"));
    }

    // A log of one separator and the given sessions.
    void sessions(const std::vector<std::pair<std::string, int>>& list) {
        std::vector<std::string> lines = {"*"};
        for (const auto& [user, minute] : list) {
            auto more = sessionLines(user, minute);
            lines.insert(lines.end(), more.begin(), more.end());
        }
        tb::writeFile(callerLog, tb::callerLog(lines));
    }

    tb::RunOptions options(const std::vector<std::string>& prefix = {}) const {
        tb::RunOptions o;
        o.cwd = work;
        o.env = {"PCBDAT=" + pcbdat, "PCBNODE=1"};
        // faketime preloads itself; the sanitizer build must let it go first.
        if (!prefix.empty()) o.env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
        o.prefix = prefix;
        return o;
    }
    tb::RunResult run(const std::vector<std::string>& prefix = {}) const {
        return tb::runProgram(options(prefix));
    }

    std::string work_file(const std::string& name) const { return work + "/" + name; }

    // Every file below the node with its bytes (directories as "<dir>").
    std::map<std::string, std::string> snapshot() const {
        std::map<std::string, std::string> files;
        std::error_code ignored;
        for (auto it = std::filesystem::recursive_directory_iterator(root.path, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
            std::string path = it->path().string();
            files[path] = it->is_directory(ignored) ? "<dir>" : tb::readFile(path);
        }
        return files;
    }
};

// "" when the two snapshots are the same; else which files differ and where.
inline std::string differences(const std::map<std::string, std::string>& before,
                               const std::map<std::string, std::string>& after) {
    std::string out;
    for (const auto& [path, bytes] : before) {
        auto it = after.find(path);
        if (it == after.end()) {
            out += path + ": gone\n";
        } else if (it->second != bytes) {
            std::size_t at = 0;
            while (at < bytes.size() && at < it->second.size() && bytes[at] == it->second[at]) ++at;
            out += path + ": differs from byte " + std::to_string(at) + " (size " +
                   std::to_string(bytes.size()) + " -> " + std::to_string(it->second.size()) + ")\n";
        }
    }
    for (const auto& [path, bytes] : after)
        if (!before.count(path)) out += path + ": new\n";
    return out;
}

// As root, permissions stop nothing: such runs go through setpriv as the
// unprivileged user 65534.  Empty when the test need not (or cannot) do so;
// *reason says why a permission case cannot be run at all.
inline bool unprivilegedPrefix(const Node& node, std::vector<std::string>* prefix,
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
    return true;
}

}  // namespace fault
