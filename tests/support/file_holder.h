// Another node holding a file: a child process that opens it through the
// platform layer with reading and writing denied to others, and keeps it
// until released (on Windows the built tallyback-hold, there being no fork).
#pragma once

#ifdef _WIN32
#include "support/win32_process.h"
#else
#include <sys/types.h>
#endif

#include <string>

#include "platform/dos.h"

namespace tb {

// DosOpen, with a file that the open makes put in place at once, empty: for
// openers that need the name to exist while they hold it.
APIRET openInPlace(const std::string& path, ULONG flags, ULONG mode, HFILE* file, ULONG* action);

struct FileHolder {
#ifdef _WIN32
    WinChild* child = nullptr;  // its standard input open while it holds
#else
    pid_t pid = -1;
    int release = -1;  // closing it lets the holder go
#endif

    // True once the holder has the file open (creating it when missing).
    bool start(const std::string& path);
#ifdef _WIN32
    // The same with another of tallyback-hold's holds (tests/hold/hold_file.cpp):
    // "viewer", "log", or "node-lock" and "viewer-lock" for a node or viewer on
    // another host, which shows this one its node byte's lock alone.
    bool startAs(const std::string& path, const char* as);
#endif
    // Lets the holder close the file and waits for it to end.
    void stop();
    ~FileHolder() { stop(); }
};

}  // namespace tb
