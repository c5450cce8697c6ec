// The programs' table of system calls: the system's own (system_calls_win32.h).
#include "platform/system_calls_win32.h"

namespace {

unsigned long asAsked(unsigned long milliseconds) { return milliseconds; }

std::time_t systemClock() { return std::time(nullptr); }

}  // namespace

Win32SystemCalls win32Calls = {sysWrite,          sysFlush, sysRenameOpenFile,
                               sysFileSystemName, asAsked,  systemClock};

Win32SystemCalls setSystemCalls(const Win32SystemCalls& calls) {
    Win32SystemCalls before = win32Calls;
    win32Calls = calls;
    return before;
}
