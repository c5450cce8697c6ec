/*
 * Gives the fuzz targets their file-system footing through plain POSIX calls: a scratch directory,
 * guards that switch the working directory or standard output and back, and whole-file reads and
 * writes. A target directory is made through the scratch directory, so the first request creates
 * both. Failed setup or writing aborts the process, while a failed read is returned to the caller.
 * Since abort() runs no exit handlers, the scratch directory outlives such an end.
 */
#include "fuzz_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace tbfuzz {

namespace {

std::string makeScratchDir() {
    std::vector<std::string> bases;
    if (access("/dev/shm", W_OK) == 0) bases.push_back("/dev/shm");
    const char* tmp = std::getenv("TMPDIR");
    bases.push_back(tmp && *tmp ? tmp : "/tmp");
    for (const auto& base : bases) {
        std::string pattern = base + "/tallyback-fuzz-XXXXXX";
        // mkdtemp overwrites the X's in place, so it needs a writable, zero-terminated copy.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data())) return buffer.data();
    }
    std::perror("tallyback fuzz: mkdtemp");
    std::abort();
}

// Never deleted, so the string is still valid when the exit handler reads it.
std::string* scratch = nullptr;

void removeScratch() {
    if (!scratch) return;
    std::error_code ignored;
    std::filesystem::remove_all(*scratch, ignored);
}

}  // namespace

const std::string& scratchDir() {
    if (!scratch) {
        scratch = new std::string(makeScratchDir());
        std::atexit(removeScratch);
    }
    return *scratch;
}

std::string targetDir(const char* target) {
    std::string dir = scratchDir() + "/" + target;
    // EEXIST is the usual result from a target's second input on; files from earlier inputs are
    // still there.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        std::perror(dir.c_str());
        std::abort();
    }
    return dir;
}

InDirectory::InDirectory(const std::string& dir) {
    saved = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (saved < 0 || chdir(dir.c_str()) != 0) {
        std::perror("tallyback fuzz: chdir");
        std::abort();
    }
}

InDirectory::~InDirectory() {
    if (fchdir(saved) != 0) std::abort();
    close(saved);
}

QuietStdout::QuietStdout() {
    // Flushed before the switch, or text buffered earlier would end up in /dev/null.
    std::fflush(stdout);
    saved = dup(STDOUT_FILENO);
    int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved < 0 || devNull < 0 || dup2(devNull, STDOUT_FILENO) < 0) std::abort();
    close(devNull);
}

QuietStdout::~QuietStdout() {
    // Must precede dup2, or silenced text still buffered would reach the real output.
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
}

void writeBytes(const std::string& path, const std::uint8_t* data, std::size_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::perror(path.c_str());
        std::abort();
    }
    std::size_t done = 0;
    // write may take fewer bytes than asked: 4 of 10 leaves done at 4, and the next call offers
    // the remaining 6.
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
    close(fd);
}

bool readBytes(const std::string& path, std::string* bytes) {
    bytes->clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // A directory opens read-only without error and fails only here.
        if (n < 0) {
            close(fd);
            return false;
        }
        if (n == 0) break;
        bytes->append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return true;
}

void removeFile(const std::string& path) { unlink(path.c_str()); }

void violation(const char* target, const std::string& what) {
    std::fflush(stdout);
    std::fprintf(stderr, "tallyback fuzz target %s: %s\n", target, what.c_str());
    std::abort();
}

}  // namespace tbfuzz
