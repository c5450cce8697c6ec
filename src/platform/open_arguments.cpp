/*
 * Checks the raw arguments of an open and sorts its flag and mode words into an OpenArguments. The
 * first check that fails decides the return code, and the null checks come first because the name
 * is read right after them. Fields are set as the checks pass, so args may be half filled after an
 * error and counts only with NO_ERROR.
 */
#include "platform/open_arguments.h"

APIRET parseOpenArguments(const char* fileName, const HFILE* file, const ULONG* action,
                          ULONG openFlags, ULONG openMode, OpenArguments* args) {
    if (fileName == nullptr || file == nullptr || action == nullptr) return ERROR_INVALID_PARAMETER;
    if (fileName[0] == '\0') return ERROR_INVALID_NAME;

    // The low four bits say what to do with a file that exists, the next four what to do when
    // there is none.
    ULONG ifExists = openFlags & 0x000F;
    ULONG ifNew = openFlags & 0x00F0;
    if (ifExists > OPEN_ACTION_OPEN_IF_EXISTS || openFlags > 0xFF ||
        (ifNew != OPEN_ACTION_FAIL_IF_NEW && ifNew != OPEN_ACTION_CREATE_IF_NEW))
        return ERROR_INVALID_PARAMETER;  // replacing would truncate, which this layer never does
    args->openIfExists = ifExists == OPEN_ACTION_OPEN_IF_EXISTS;
    args->createIfNew = ifNew == OPEN_ACTION_CREATE_IF_NEW;
    // Refusing both an existing and a new file would leave no case in which the open could
    // succeed.
    if (!args->openIfExists && !args->createIfNew) return ERROR_INVALID_PARAMETER;

    // Three bits can hold 0 to 7, so values above the last access mode must be turned away.
    ULONG access = openMode & 0x0007;
    if (access > OPEN_ACCESS_READWRITE) return ERROR_INVALID_PARAMETER;
    args->canRead = access == OPEN_ACCESS_READONLY || access == OPEN_ACCESS_READWRITE;
    args->canWrite = access == OPEN_ACCESS_WRITEONLY || access == OPEN_ACCESS_READWRITE;
    switch (openMode & 0x0070) {
    case OPEN_SHARE_DENYNONE: args->share = ShareMode::denyNone; break;
    case OPEN_SHARE_DENYWRITE: args->share = ShareMode::denyWrite; break;
    case OPEN_SHARE_DENYREAD:
    case OPEN_SHARE_DENYREADWRITE: args->share = ShareMode::denyReadWrite; break;
    default: return ERROR_INVALID_PARAMETER;
    }
    return NO_ERROR;
}
