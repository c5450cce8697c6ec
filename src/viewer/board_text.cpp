/*
 * Reads a whole file into a string through the OS/2 file calls, 4096 bytes at a time, and puts
 * failures into words.
 */
#include "viewer/board_text.h"

#include "platform/dos.h"
#include "platform/return_text.h"

namespace {

// A header of a screen or two; anything larger is not a bulletin's frame.
constexpr ULONG kLargest = 1u << 20;

}  // namespace

bool readBoardText(const std::string& name, std::string& bytes, std::string& error) {
    HFILE handle = 0;
    ULONG action = 0;
    APIRET rc = DosOpen(name.c_str(), &handle, &action, 0, FILE_NORMAL,
                        OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                        OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, nullptr);
    if (rc != NO_ERROR) {
        error = "cannot read " + name + ": " + returnCodeWords(rc);
        return false;
    }
    // Cleared only after the open succeeds; a read that fails later, or a file over the limit,
    // leaves the part read so far, so bytes counts only after true.
    bytes.clear();
    char buffer[4096];
    for (;;) {
        ULONG actual = 0;
        rc = DosRead(handle, buffer, sizeof buffer, &actual);
        // No error and zero bytes is the end of the file; rc tells the two apart below.
        if (rc != NO_ERROR || actual == 0) break;
        bytes.append(buffer, actual);
        if (bytes.size() > kLargest) {
            DosClose(handle);
            error = "cannot use " + name + ": it is larger than 1 MiB";
            return false;
        }
    }
    DosClose(handle);
    if (rc != NO_ERROR) {
        error = "cannot read " + name + ": " + returnCodeWords(rc);
        return false;
    }
    return true;
}
