#include "platform/replace_file.h"

#include <string>

#include "platform/errors.h"
#include "platform/path_resolve.h"
#include "platform/win32_system.h"

// The new file keeps the permissions it was made with: on Windows they come
// from the directory, as the old file's did.
APIRET replaceFile(const char* temporary, const char* target) {
    if (temporary == nullptr || target == nullptr || temporary[0] == '\0' || target[0] == '\0')
        return ERROR_INVALID_NAME;
    std::wstring from = wideName(hostPath(temporary));
    std::wstring to = wideName(hostPath(target));
    if (from.empty() || to.empty()) return ERROR_INVALID_NAME;
    unsigned long err = sysReplaceFile(from, to);
    if (err != 0) return apiretFromWin32(err, ErrnoContext::write);
    return NO_ERROR;
}
