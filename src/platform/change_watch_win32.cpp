#include "platform/change_watch.h"

#include <windows.h>

#include "platform/path_parts.h"
#include "platform/path_resolve.h"
#include "platform/win32_system.h"

// Windows compares the stamps alone, once a wait: its change
// notifications name no file, and a directory's handle kept open would
// stand in the way of a node renaming or removing it.

namespace {

// Set by the console's handler, which runs on a thread of its own and can
// reach nothing else.
HANDLE stopEvent = nullptr;

BOOL WINAPI onConsoleStop(DWORD kind) {
    switch (kind) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT: SetEvent(stopEvent); return TRUE;
    default: return FALSE;
    }
}

}  // namespace

FileStamp fileStampOnHost(const std::string& path) {
    FileStamp stamp;
    std::wstring wide = wideName(path);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (wide.empty() || !GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data))
        return stamp;
    stamp.present = true;
    stamp.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    stamp.modified = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
        data.ftLastWriteTime.dwLowDateTime);
    return stamp;
}

bool catchStopSignals(ChangeWatch& watch) {
    if (stopEvent == nullptr) stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (stopEvent == nullptr || !SetConsoleCtrlHandler(onConsoleStop, TRUE)) return false;
    watch.signals = 0;
    return true;
}

void watchFiles(ChangeWatch& watch, const std::vector<std::string>& names) {
    watch.files.clear();
    for (const std::string& name : names) {
        WatchedFile file;
        file.name = name;
        file.path = hostPath(name.c_str());
        file.leaf = lastPart(file.path);
        file.stamp = fileStampOnHost(file.path);
        watch.files.push_back(file);
    }
}

WatchWake waitForChange(ChangeWatch& watch, int milliseconds, std::vector<std::string>& changed) {
    if (stopEvent != nullptr) {
        if (WaitForSingleObject(stopEvent, static_cast<DWORD>(milliseconds)) == WAIT_OBJECT_0)
            return WatchWake::stopped;
    } else {
        Sleep(static_cast<DWORD>(milliseconds));
    }
    return stampsChanged(watch, changed) ? WatchWake::changed : WatchWake::quiet;
}

void closeChangeWatch(ChangeWatch& watch) {
    for (WatchedFile& file : watch.files) file.directoryWatch = -1;
}
