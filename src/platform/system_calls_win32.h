// The system calls through which the Win32 layer writes, syncs, puts a view
// over its file, asks a volume's file system, times its pauses and reads the clock, as one table
// (win32_system.h names the calls).  The programs' table holds the system's own calls and nothing
// else; the test build's programs (tests/hooks/fault_calls_win32.cpp) replace entries with
// setSystemCalls before main, to refuse or end a run at a chosen call, to
// shorten the pauses and to stop the clock.
#pragma once

#include <ctime>

#include "platform/win32_system.h"

struct Win32SystemCalls {
    unsigned long (*write)(SysHandle handle, const void* buffer, unsigned long count,
                           unsigned long* done);
    unsigned long (*flush)(SysHandle handle);
    // Puts the file of handle over target (sysRenameOpenFile replacing).
    unsigned long (*renameOpenFile)(SysHandle handle, const std::wstring& target, bool replace);
    // The file-system name of the volume that holds a directory (sysFileSystemName).
    unsigned long (*fileSystemName)(const std::wstring& directory, std::string* name);
    // How long a pause or a wait of milliseconds lasts: milliseconds itself.
    unsigned long (*pauseLength)(unsigned long milliseconds);
    std::time_t (*now)();
};

// The table the layer calls through.
extern Win32SystemCalls win32Calls;

// Puts calls in place of the table and gives back what stood there, for the
// replacements to call on to.
Win32SystemCalls setSystemCalls(const Win32SystemCalls& calls);
