/*
 * Answers the host questions with plain POSIX calls. Text conversion, binary mode and the console
 * code page need no work here, so those functions return their input or do nothing.
 */
#include "platform/host.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

std::time_t currentTime() { return std::time(nullptr); }

bool toLocalTime(std::time_t t, std::tm* out) { return ::localtime_r(&t, out) != nullptr; }

bool toUniversalTime(std::time_t t, std::tm* out) { return ::gmtime_r(&t, out) != nullptr; }

std::string typedText(const std::string& argument) { return argument; }

void useBinaryOutput() {}  // POSIX streams never translate line ends

void useConsoleCodePage(unsigned /*codePage*/) {}  // a terminal takes the bytes as they come

bool writeStandardOutput(std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    // A short fwrite needs no check of its own, because it sets the stream's error flag, which
    // ferror still reports after the flush.
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}
bool standardOutputMayWait() {
    struct stat st {};
    if (::fstat(STDOUT_FILENO, &st) != 0) return false;
    return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || ::isatty(STDOUT_FILENO) == 1;
}

std::FILE* openSpoolFile() {
    const char* dir = std::getenv("TMPDIR");
    std::string name =
        std::string(dir != nullptr && dir[0] != '\0' ? dir : "/tmp") + "/tallyback-spool-XXXXXX";
    // mkstemp writes the chosen name over the six X's, and the unlink needs that result.
    int fd = ::mkstemp(name.data());
    if (fd < 0) return nullptr;
    ::unlink(name.c_str());
    std::FILE* spool = ::fdopen(fd, "w+b");
    // Once fdopen succeeds the stream owns fd; only on failure is it closed here.
    if (spool == nullptr) ::close(fd);
    return spool;
}

bool standardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }
