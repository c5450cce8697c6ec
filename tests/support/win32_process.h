// Windows processes for the tests under Wine: the program, another node's
// holder, each a process of the same Wine prefix, with their output read
// while they run.
#pragma once

#include <string>
#include <vector>

namespace tb {

struct WinChild {
    void* process = nullptr;
    void* out = nullptr;    // standard output, read by readUntil
    void* input = nullptr;  // standard input, open until closeInput
    std::string text;       // standard output so far
    std::string err;        // standard error, once finished
    void* errThread = nullptr;
    unsigned long startError = 0;  // the system's error when it could not be started
};

// Starts argv[0] with exactly env (plus SystemRoot) in cwd; false when it
// cannot be started.  Standard error is gathered apart.
bool spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
           const std::string& cwd, WinChild* child);

// Reads until the output holds needle or ends; false when it ended first.
bool readUntil(WinChild& child, const std::string& needle);

// Closes the child's standard input (a holder then lets go).
void closeInput(WinChild& child);

// Closes its input, reads to the end, waits, and gives the exit code.
int finish(WinChild& child);

// Ends the child at once, with nothing of its own closed, as a kill would,
// and waits until the system has ended it; then finishes it.
int endAtOnce(WinChild& child);

}  // namespace tb
