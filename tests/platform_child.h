// Running a piece of a platform test in a forked process, so that a lock
// taken there belongs to another process, as another node's would.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace tb {

// Runs body in a child and returns its exit code (128 + signal when killed).
// The child ends with _exit: no test teardown, no buffered output twice.
template <typename Body>
int runInChild(Body body) {
    pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) ::_exit(body());
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

}  // namespace tb
