/*
 * Opens, reads and closes regular files by POSIX descriptor for the line reader in text_file.cpp.
 */
#include "platform/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/path_resolve.h"

std::size_t readTextBytes(TextFile& file) {
    for (;;) {
        ssize_t n = read(file.fd, file.buffer.get(), file.capacity);
        // A signal before the first byte must not pass for the end.
        if (n < 0 && errno == EINTR) continue;
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
}

int openTextDescriptor(const char* name, std::uint64_t* size) {
    std::string path = hostPath(name);
    // O_NONBLOCK keeps the open from waiting for a pipe's writer, so that the check below can
    // refuse the pipe.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st;
    // Only regular files: a directory or a pipe under a list's name names nobody.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    *size = static_cast<std::uint64_t>(st.st_size);
    return fd;
}

void closeTextFile(TextFile& file) {
    if (file.fd >= 0) close(file.fd);
    file.fd = -1;
}
