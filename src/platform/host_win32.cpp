// The clock from the Win32 calls: the C runtime's localtime_s refuses times
// before 1970, which the statistics file's stamps can name.

#include "platform/host.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/system_calls_win32.h"

namespace {

// 100-nanosecond units between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kUnixEpochInFileTime = 116444736000000000LL;

// Fails for times before 1601, where the tick count would be negative; t = 0 gives exactly
// kUnixEpochInFileTime.
bool fileTimeOf(std::time_t t, FILETIME* out) {
    std::int64_t ticks = static_cast<std::int64_t>(t) * 10000000LL + kUnixEpochInFileTime;
    if (ticks < 0) return false;
    out->dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) & 0xFFFFFFFFu);
    out->dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32);
    return true;
}

// Counts from 0 as tm_yday does: 1 March is 59 + 1 - 1 = 59, or 60 in a leap year, since the leap
// day counts only after February.
int dayOfYear(const SYSTEMTIME& st) {
    static const int kBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    int year = st.wYear;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return kBefore[(st.wMonth - 1) % 12] + st.wDay - 1 + (leap && st.wMonth > 2 ? 1 : 0);
}

void fillTm(const SYSTEMTIME& st, bool daylight, std::tm* out) {
    *out = std::tm{};
    // SYSTEMTIME has the full year and months from 1, while tm wants years since 1900 and months
    // from 0.
    out->tm_year = st.wYear - 1900;
    out->tm_mon = st.wMonth - 1;
    out->tm_mday = st.wDay;
    out->tm_hour = st.wHour;
    out->tm_min = st.wMinute;
    out->tm_sec = st.wSecond;
    out->tm_wday = st.wDayOfWeek;
    out->tm_yday = dayOfYear(st);
    out->tm_isdst = daylight ? 1 : 0;
}

// Whole minutes since 1601, at 600000000 ticks of 100 ns each. Only the difference of two results
// is used, so the dropped seconds do not matter.
std::int64_t minutesOf(const SYSTEMTIME& st) {
    FILETIME ft;
    if (!SystemTimeToFileTime(&st, &ft)) return 0;
    std::uint64_t ticks = (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return static_cast<std::int64_t>(ticks / 600000000ULL);
}

// The console's own output code page, put back at the end of the run.
UINT consoleCodePageBefore = 0;

void restoreConsoleCodePage() {
    // Zero means that the code page was never changed, so there is nothing to put back.
    if (consoleCodePageBefore != 0) SetConsoleOutputCP(consoleCodePageBefore);
}

}  // namespace

std::time_t currentTime() { return win32Calls.now(); }

bool toUniversalTime(std::time_t t, std::tm* out) {
    FILETIME ft;
    SYSTEMTIME st;
    if (!fileTimeOf(t, &ft) || !FileTimeToSystemTime(&ft, &st)) return false;
    fillTm(st, false, out);
    return true;
}

bool toLocalTime(std::time_t t, std::tm* out) {
    FILETIME ft;
    SYSTEMTIME utc;
    SYSTEMTIME local;
    if (!fileTimeOf(t, &ft) || !FileTimeToSystemTime(&ft, &utc) ||
        !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
        return false;
    // Daylight time is when the offset from UTC is not the zone's standard one.
    TIME_ZONE_INFORMATION zone;
    bool daylight = false;
    // If the zone cannot be read, the time is still returned, marked as standard time.
    if (GetTimeZoneInformation(&zone) != TIME_ZONE_ID_INVALID) {
        std::int64_t offset = minutesOf(local) - minutesOf(utc);
        // Bias is UTC minus local time, hence the minus sign. With Bias -60 and StandardBias 0 the
        // standard offset is 60 minutes; a summer time two hours ahead of UTC gives 120 and so
        // counts as daylight time.
        daylight = offset != -static_cast<std::int64_t>(zone.Bias + zone.StandardBias);
    }
    fillTm(local, daylight, out);
    return true;
}

std::string typedText(const std::string& argument) {
    if (argument.empty()) return argument;
    const int size = static_cast<int>(argument.size());
    // The call with no buffer only measures. The size is passed explicitly, so no closing zero is
    // counted, and where either measurement fails the argument comes back unconverted.
    int wideLength = MultiByteToWideChar(CP_ACP, 0, argument.data(), size, nullptr, 0);
    if (wideLength <= 0) return argument;
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    MultiByteToWideChar(CP_ACP, 0, argument.data(), size, wide.data(), wideLength);
    int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return argument;
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, text.data(), length, nullptr, nullptr);
    return text;
}

void useBinaryOutput() {
    // Flushed first, so that text already buffered goes out under the mode it was written in.
    std::fflush(stdout);
    std::fflush(stderr);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

void useConsoleCodePage(unsigned codePage) {
    DWORD mode = 0;
    if (!GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode)) return;  // not a console
    UINT before = GetConsoleOutputCP();
    if (before == codePage || !SetConsoleOutputCP(codePage)) return;
    // Only the first change is remembered, and the exit handler registered once: going from 437 to
    // 65001 and then to 1252 still ends at 437.
    if (consoleCodePageBefore == 0) {
        consoleCodePageBefore = before;
        std::atexit(restoreConsoleCodePage);
    }
}

bool standardOutputMayWait() {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == INVALID_HANDLE_VALUE || out == nullptr) return false;
    const DWORD type = GetFileType(out);
    return type == FILE_TYPE_PIPE || type == FILE_TYPE_CHAR;
}

std::FILE* openSpoolFile() {
    char dir[MAX_PATH + 1];
    char name[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof dir, dir);
    // With 0 as its number, GetTempFileNameA picks an unused name and creates an empty file there,
    // which is why the open below uses CREATE_ALWAYS and a failed open deletes the name.
    if (length == 0 || length > MAX_PATH || GetTempFileNameA(dir, "tb", 0, name) == 0)
        return nullptr;
    // Share mode 0 keeps other openers out, and the system deletes the file when its last handle
    // closes.
    HANDLE file = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DeleteFileA(name);
        return nullptr;
    }
    // Ownership moves from the handle to fd and then to the stream. Each failure closes only the
    // current owner: after this call _close also closes the handle, and with it the file goes.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_BINARY);
    if (fd < 0) {
        CloseHandle(file);
        return nullptr;
    }
    std::FILE* spool = _fdopen(fd, "w+b");
    if (spool == nullptr) _close(fd);
    return spool;
}

bool writeStandardOutput(std::string_view bytes) {
    // What the C runtime holds must go out first, or the direct writes below would overtake it.
    if (std::fflush(stdout) != 0) return false;
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    // With no standard output, writing nothing still succeeds.
    if (out == INVALID_HANDLE_VALUE || out == nullptr) return bytes.empty();
    std::size_t done = 0;
    while (done < bytes.size()) {
        // WriteFile takes a 32-bit count, so each request is capped at 1 GiB and the loop carries
        // on from done.
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        // A write that succeeds but takes no bytes counts as a failure, since the loop would
        // otherwise never advance.
        if (!WriteFile(out, bytes.data() + done, chunk, &written, nullptr) || written == 0)
            return false;
        done += written;
    }
    return true;
}

bool standardErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }
