#include "platform/host.h"

#include <unistd.h>

#include <cstdio>
#include <string>

std::time_t currentTime() { return std::time(nullptr); }

bool toLocalTime(std::time_t t, std::tm* out) { return ::localtime_r(&t, out) != nullptr; }

bool toUniversalTime(std::time_t t, std::tm* out) { return ::gmtime_r(&t, out) != nullptr; }

std::string typedText(const std::string& argument) { return argument; }

void useBinaryOutput() {}  // POSIX streams never translate line ends

void useConsoleCodePage(unsigned /*codePage*/) {}  // a terminal takes the bytes as they come

bool writeStandardOutput(std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}
bool standardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }
