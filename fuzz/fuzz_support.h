// What the fuzz targets share.  Each target is one function,
// fuzzOne(data, size), that libFuzzer calls through fuzz_entry.cpp and that
// the test suite replays over the kept inputs (fuzz_replay_test.cpp).  A
// target checks what must hold after the code under test has run and ends the
// process with abort() when it does not, so libFuzzer keeps the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tbfuzz {

// One scratch directory for the whole process, made on first use (on
// /dev/shm where it can be, so syncs cost nothing) and removed at exit.
const std::string& scratchDir();
// A directory of its own for one target inside the scratch directory, so that
// the files one target leaves (no-show lists, run markers) never reach
// another replayed in the same process.
std::string targetDir(const char* target);

// While it lives, the process works in dir; the old working directory comes
// back when it goes.
struct InDirectory {
    explicit InDirectory(const std::string& dir);
    ~InDirectory();
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;
    int saved = -1;
};

// While it lives, standard output goes to /dev/null: the code under test
// prints its messages and its diagnostic lines there.
struct QuietStdout {
    QuietStdout();
    ~QuietStdout();
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;
    int saved = -1;
};

// The file at path holds exactly these bytes afterwards.
void writeBytes(const std::string& path, const std::uint8_t* data, std::size_t size);
// The file's bytes; false when it cannot be read (missing, a directory).
bool readBytes(const std::string& path, std::string* bytes);
void removeFile(const std::string& path);

// Prints what failed and aborts: the input that got here shows a fault.
[[noreturn]] void violation(const char* target, const std::string& what);

}  // namespace tbfuzz

#define FUZZ_CHECK(target, condition, what)                    \
    do {                                                       \
        if (!(condition)) ::tbfuzz::violation(target, (what)); \
    } while (0)
