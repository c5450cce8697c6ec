#include "platform/replace_file.h"

#include <string>

#include "platform/dos_host.h"
#include "platform/errors.h"
#include "platform/file_calls.h"
#include "platform/handles.h"
#include "platform/path_resolve.h"
#include "platform/system_calls_win32.h"
#include "platform/win32_system.h"

// The file lies under its hidden temporary name (dos_create_win32.cpp), held
// without delete sharing, and is renamed through its own handle over the
// target.  It keeps the permissions it was made with: on Windows they come
// from the directory, as the old file's did.
APIRET replaceOnHost(HFILE file, OpenHandle& handle, const std::string& target, OwnerKept* kept) {
    std::wstring to = wideName(target);
    if (to.empty()) return ERROR_INVALID_NAME;
    *kept = OwnerKept::all;
    SysHandle h = sysHandleOf(handle.fd);
    unsigned long err = win32Calls.flush(h);
    if (err == 0) noteFileCall(FileCallKind::sync, handle.fd);
    if (err == 0) err = win32Calls.renameOpenFile(h, to, true);
    if (err != 0) return apiretFromWin32(err, ErrnoContext::write);
    noteFileCall(FileCallKind::rename, handle.fd, target, 0, nullptr, 0, handle.temporaryName);
    handle.pendingName.clear();
    handle.temporaryName.clear();
    return updateHandle(file, handle);
}

// A hard link to the new name refuses a taken one on every Windows file
// system the board runs on: DosPutInPlace's own way.
APIRET placeAsNewOnHost(HFILE file, OpenHandle& handle) { return putInPlaceOnHost(file, handle); }
