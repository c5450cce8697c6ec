// The line reader and the opening, the same on every host; the host files
// open, read and close the descriptor.
#include "platform/text_file.h"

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
    file.atEnd = n < sizeof file.buffer;
    return true;
}

}  // namespace

bool openTextFile(TextFile& file, const char* name) {
    int fd = openTextDescriptor(name);
    if (fd < 0) return false;
    file.fd = fd;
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
