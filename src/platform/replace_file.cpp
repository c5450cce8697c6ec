// The argument checks of replaceInPlace, the same on every host; the host
// files put the file in place (replace_file_posix.cpp, replace_file_win32.cpp).
#include "platform/replace_file.h"

#include "platform/dos_host.h"
#include "platform/handles.h"
#include "platform/open_arguments.h"
#include "platform/path_resolve.h"

APIRET replaceInPlace(HFILE file, const char* target, OwnerKept* kept) {
    OpenHandle handle;
    APIRET rc = findHandle(file, &handle);
    if (rc != NO_ERROR) return rc;
    // An empty pendingName means no placement is outstanding, so such a handle is turned away
    // before target is even looked at.
    if (handle.pendingName.empty()) return ERROR_INVALID_FUNCTION;
    if (target == nullptr || target[0] == '\0') return ERROR_INVALID_NAME;
    return replaceOnHost(file, handle, hostPath(target), kept);
}

APIRET openAside(const char* name, HFILE* file) {
    if (name == nullptr || name[0] == '\0') return ERROR_INVALID_NAME;
    if (file == nullptr) return ERROR_INVALID_PARAMETER;
    OpenArguments args;
    // openIfExists stays false, so a name already taken fails the open instead of handing back the
    // existing file for writing.
    args.createIfNew = true;
    args.canWrite = true;
    args.share = ShareMode::denyReadWrite;
    args.aside = true;
    // Needed by the call, then dropped: with createIfNew alone, success can only mean a new file.
    ULONG action = 0;
    return openWithArguments(name, args, file, &action);
}

APIRET placeAsNew(HFILE file) {
    OpenHandle handle;
    APIRET rc = findHandle(file, &handle);
    if (rc != NO_ERROR) return rc;
    if (handle.pendingName.empty()) return ERROR_INVALID_FUNCTION;
    // No name is passed, unlike in replaceInPlace: the file gets the one it was made for.
    return placeAsNewOnHost(file, handle);
}
