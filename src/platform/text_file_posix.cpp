#include "platform/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/path_resolve.h"

namespace {

// Makes sure at least one byte is buffered; false at the end or on error.
bool fill(TextFile& file) {
    if (file.position < file.length) return true;
    if (file.atEnd) return false;
    for (;;) {
        ssize_t n = read(file.fd, file.buffer, sizeof file.buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            file.atEnd = true;
            return false;
        }
        file.position = 0;
        file.length = static_cast<std::size_t>(n);
        return true;
    }
}

}  // namespace

bool openTextFile(TextFile& file, const char* name) {
    std::string path = hostPath(name);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    // Only regular files: a directory or a pipe under a list's name names nobody.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }
    file.fd = fd;
    file.position = file.length = 0;
    file.atEnd = false;
    return true;
}

bool readTextLine(TextFile& file, char* out, std::size_t size) {
    if (size == 0 || file.fd < 0) return false;
    std::size_t count = 0;
    while (count + 1 < size && fill(file)) {
        char c = static_cast<char>(file.buffer[file.position++]);
        if (c == '\r' && fill(file) && file.buffer[file.position] == '\n') {
            ++file.position;
            c = '\n';
        }
        out[count++] = c;
        if (c == '\n') break;
    }
    if (count == 0) return false;
    out[count] = '\0';
    return true;
}

void closeTextFile(TextFile& file) {
    if (file.fd >= 0) close(file.fd);
    file.fd = -1;
}
