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
};

// Checks what DosOpen was given besides the name's meaning.  The file is
// never truncated, so OPEN_ACTION_REPLACE_IF_EXISTS is refused with
// ERROR_INVALID_PARAMETER, as is any unknown flag or mode; OPEN_SHARE_DENYREAD
// holds the file alone, like OPEN_SHARE_DENYREADWRITE.  An empty name is
// ERROR_INVALID_NAME.
APIRET parseOpenArguments(const char* fileName, const HFILE* file, const ULONG* action,
                          ULONG openFlags, ULONG openMode, OpenArguments* args);
