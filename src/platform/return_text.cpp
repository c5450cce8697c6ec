/*
 * Maps a return code to a fixed phrase through one switch, and returnCodeWords copies that phrase
 * into a string. The phrases are literals, so the pointer from returnCodeText stays valid for the
 * whole run, must not be freed and is never null.
 */
#include "platform/return_text.h"

const char* returnCodeText(APIRET rc) {
    switch (rc) {
    case NO_ERROR: return "no error";
    case ERROR_INVALID_FUNCTION: return "not supported here";
    case ERROR_FILE_NOT_FOUND: return "no such file";
    case ERROR_PATH_NOT_FOUND: return "no such directory";
    case ERROR_TOO_MANY_OPEN_FILES: return "too many open files";
    case ERROR_ACCESS_DENIED: return "permission denied";
    case ERROR_INVALID_HANDLE: return "bad handle";
    case ERROR_NOT_ENOUGH_MEMORY: return "out of memory";
    case ERROR_INVALID_DRIVE: return "no such drive";
    case ERROR_WRITE_PROTECT: return "read-only file system";
    case ERROR_WRITE_FAULT: return "write error";
    case ERROR_READ_FAULT: return "read error";
    case ERROR_SHARING_VIOLATION: return "held by another program";
    case ERROR_LOCK_VIOLATION: return "locked by another program";
    case ERROR_SHARING_BUFFER_EXCEEDED: return "no lock can be taken";
    // Worded as a limit on the file's size, to keep it apart from ERROR_DISK_FULL below.
    case ERROR_HANDLE_DISK_FULL: return "file too large";
    case ERROR_NOT_SUPPORTED: return "not supported";
    case ERROR_INVALID_PARAMETER: return "invalid request";
    case ERROR_OPEN_FAILED: return "cannot be opened or made";
    case ERROR_BUFFER_OVERFLOW: return "buffer too small";
    case ERROR_DISK_FULL: return "disk full";
    case ERROR_INVALID_NAME: return "invalid name";
    case ERROR_NEGATIVE_SEEK: return "bad position";
    case ERROR_FILENAME_EXCED_RANGE: return "name too long";
    // A code without a case above ends here, so callers need not check for an unknown one.
    default: return "failed";
    }
}

std::string returnCodeWords(APIRET rc) { return returnCodeText(rc); }
