// The line reader and the opening, the same on every host; the host files
// open, read and close the descriptor.
#include "platform/text_file.h"

#include <algorithm>

namespace {

// Makes sure at least one byte is buffered; false at the end or on error.
bool fill(TextFile& file) {
    if (file.position < file.length) return true;
    if (file.atEnd) return false;
    std::size_t n = readTextBytes(file);
    if (n == 0) {
        file.atEnd = true;
        return false;
    }
    file.position = 0;
    file.length = n;
    // Only regular files are opened here, and a short read of one is its
    // end: asking again would only be told so.
    file.atEnd = n < file.capacity;
    return true;
}

}  // namespace

namespace {

constexpr std::size_t kLeastBuffer = 4096;
// A text file larger than this (some 5,000 names of a no-show list) is read
// a buffer of it at a time: a buffer beyond the heap's own memory is fresh
// pages, and one read into them costs a page fault a page, more than the
// reads it saves (a 100,000-name list: 5.2 ms in one read, 4.5 ms in 120 KB
// pieces, 4.7 ms in 4 KB ones).
constexpr std::uint64_t kMostBuffer = 120u << 10;

}  // namespace

bool openTextFile(TextFile& file, const char* name) {
    std::uint64_t size = 0;
    int fd = openTextDescriptor(name, &size);
    if (fd < 0) return false;
    file.fd = fd;
    // One byte past the size, so that the one read that takes the whole
    // file comes back short and is known to be its end.
    const std::uint64_t wanted = size < kMostBuffer ? size + 1 : kMostBuffer;
    file.capacity = std::max<std::size_t>(kLeastBuffer, static_cast<std::size_t>(wanted));
    file.buffer.reset(new unsigned char[file.capacity]);
    file.position = file.length = 0;
    file.atEnd = false;
    return true;
}

bool readTextLine(TextFile& file, char* out, std::size_t size) {
    if (size == 0 || file.fd < 0) return false;
    std::size_t count = 0;
    while (count + 1 < size && fill(file)) {
        if (file.buffer[file.position] == kDosEndOfFile) {
            // DOS and OS/2 editors end a file with Ctrl-Z; their C runtimes
            // read nothing past it in text mode.
            file.position = file.length;
            file.atEnd = true;
            break;
        }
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
