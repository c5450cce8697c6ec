// The test build's faults on the Win32 layer's system calls
// (src/platform/system_calls_win32.h), linked into the traced programs only;
// the variables mean what they mean on POSIX (fault_calls_posix.cpp).  The
// writes and flushes are counted from 1:
//   TB_CRASH_AT=N ends the process at the Nth, before that call does
//     anything, as a power cut or a kill would; the exit status is 99;
//   TB_FAIL_AT=N refuses the Nth without doing it, as a full disk
//     (ERROR_DISK_FULL) or a failing device (ERROR_WRITE_FAULT, for a flush)
//     would; later calls go through;
//   TB_DISK_FULL_AT=N refuses the Nth write and every later one;
//   TB_CRASH_AT_RENAME=1 ends the process at its first rename of a file over
//     another (a view put over its file), before it renames anything;
//   TB_FAIL_FS_QUERY=1 refuses every question for a volume's file system,
//     as a drive that is not ready would (ERROR_NOT_READY), where on Linux
//     the tests hide the mount table.
// And beside the faults, what Wine cannot be made to do from outside:
//   TB_SLEEP_DIVISOR=N makes every pause and every wait for a held file N
//     times shorter, as a fast clock of faketime does on Linux;
//   TB_NOW=seconds stops the clock there;
//   TB_CLOCK_OFFSET=seconds (negative for the past) moves the running clock
//     that far, as a faketime offset does on Linux.
// Without them every call goes straight through.
#include <cstdlib>

#include "fault_countdown.h"
#include "platform/system_calls_win32.h"

namespace {

constexpr unsigned long kDiskFull = 112;   // ERROR_DISK_FULL
constexpr unsigned long kWriteFault = 29;  // ERROR_WRITE_FAULT
constexpr unsigned long kNotReady = 21;    // ERROR_NOT_READY

Win32SystemCalls real;

long untilCrash = countdownFrom("TB_CRASH_AT");
long untilFailure = countdownFrom("TB_FAIL_AT");
long untilDiskFull = countdownFrom("TB_DISK_FULL_AT");
const long sleepDivisor = countdownFrom("TB_SLEEP_DIVISOR");

// True when this call is to be refused.
bool refused() {
    if (reached(&untilCrash)) sysEndProcess(99);
    return reached(&untilFailure);
}

unsigned long faultyWrite(SysHandle handle, const void* buffer, unsigned long count,
                          unsigned long* done) {
    bool failed = refused();
    if (reachedOrPast(&untilDiskFull) || failed) {
        *done = 0;
        return kDiskFull;
    }
    return real.write(handle, buffer, count, done);
}

unsigned long faultyFlush(SysHandle handle) {
    if (refused()) return kWriteFault;
    return real.flush(handle);
}

unsigned long crashingRename(SysHandle handle, const std::wstring& target, bool replace) {
    const char* crash = std::getenv("TB_CRASH_AT_RENAME");
    if (crash != nullptr && crash[0] == '1') sysEndProcess(99);
    return real.renameOpenFile(handle, target, replace);
}

unsigned long refusedFileSystemName(const std::wstring& directory, std::string* name) {
    const char* fail = std::getenv("TB_FAIL_FS_QUERY");
    if (fail != nullptr && fail[0] == '1') return kNotReady;
    return real.fileSystemName(directory, name);
}

unsigned long shortPause(unsigned long milliseconds) {
    return sleepDivisor > 1 ? milliseconds / static_cast<unsigned long>(sleepDivisor)
                            : real.pauseLength(milliseconds);
}

std::time_t stoppedClock() {
    static const char* now = std::getenv("TB_NOW");
    static const char* offset = std::getenv("TB_CLOCK_OFFSET");
    if (now != nullptr) return static_cast<std::time_t>(std::strtoll(now, nullptr, 10));
    if (offset != nullptr)
        return real.now() + static_cast<std::time_t>(std::strtoll(offset, nullptr, 10));
    return real.now();
}

const bool installed = [] {
    real = setSystemCalls({faultyWrite, faultyFlush, crashingRename, refusedFileSystemName,
                           shortPause, stoppedClock});
    return true;
}();

}  // namespace
