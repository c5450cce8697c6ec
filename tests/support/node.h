// A node for runs of the real programs: the board's directory with the board
// configuration and the caller logs, and the working directory where a run
// keeps the statistics file, the run markers and the no-show lists.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/test_util.h"

namespace tb {

struct Node {
    ScopedTempDir root;
    std::string board = root.file("board");
    std::string work = root.file("work");
    std::string pcbdat = board + "/board.dat";

    // The caller logs are board/CALLER<node>; line221 gives the credit divisor.
    // The working directory is open to every user, so that a run as another
    // user (fault tests as root) can write there.
    explicit Node(const std::string& line221 = "10");
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // Rewrites the board configuration with this 30th and 221st line.
    void configure(const std::string& line30, const std::string& line221 = "10") const;
    std::string callerLogOf(int node) const { return boardFile("CALLER" + std::to_string(node)); }
    // Writes node's caller log: each text one record, "*" a separator.
    void writeCallerLog(int node, const std::vector<std::string>& lines) const;

    std::string boardFile(const std::string& name) const { return board + "/" + name; }
    std::string workFile(const std::string& name) const { return work + "/" + name; }
    std::string read(const std::string& name) const;  // a work file's bytes, "" when missing
    bool has(const std::string& name) const;          // a work file
    std::set<std::string> workFiles() const;
    // Every file below the node with its bytes (directories as "<dir>").
    std::map<std::string, std::string> snapshot() const;

    // The clock of every run of this node that names none of its own (a
    // faketime prefix), for a test that compares its runs (boardClock());
    // empty: the suite's clock (suiteFaketime()).
    std::vector<std::string> clock;

    // tallyback for node in the working directory; prefix runs before it
    // (faketime, prlimit), then clock where prefix names none; env is added
    // to PCBDAT and PCBNODE.
    RunOptions options(int node, const std::vector<std::string>& prefix = {},
                       const std::vector<std::string>& env = {}) const;
    RunResult run(int node, const std::vector<std::string>& prefix = {},
                  const std::vector<std::string>& env = {}) const;
    // tallyback-stats in the working directory; env as for run.
    RunResult view(const std::vector<std::string>& args,
                   const std::vector<std::string>& prefix = {},
                   const std::vector<std::string>& env = {}) const;
};

// "" when the two snapshots are the same; else which files differ and where.
std::string differences(const std::map<std::string, std::string>& before,
                        const std::map<std::string, std::string>& after);

}  // namespace tb
