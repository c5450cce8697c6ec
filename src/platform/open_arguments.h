// DosOpen's arguments as every host's open reads them.
#pragma once

#include "platform/dos.h"

enum class ShareMode { denyNone, denyWrite, denyReadWrite };

struct OpenArguments {
    bool openIfExists = false;
    bool createIfNew = false;
    bool canRead = false;
    bool canWrite = false;
    ShareMode share = ShareMode::denyNone;
    // Never set by DosOpen: a new file that the caller puts in place itself
    // (replace_file.h) lies aside under a hidden temporary name, also where
    // a finished temporary could be named only by replacing another file
    // (the host otherwise makes it under its own name and fills it there).
    bool aside = false;
};

// Checks what DosOpen was given besides the name's meaning.  The file is
// never truncated, so OPEN_ACTION_REPLACE_IF_EXISTS is refused with
// ERROR_INVALID_PARAMETER, as is any unknown flag or mode; OPEN_SHARE_DENYREAD
// holds the file alone, like OPEN_SHARE_DENYREADWRITE.  An empty name is
// ERROR_INVALID_NAME.
APIRET parseOpenArguments(const char* fileName, const HFILE* file, const ULONG* action,
                          ULONG openFlags, ULONG openMode, OpenArguments* args);
