// What DosOpen and the making of new files share on Windows: the request
// and the making itself.
#pragma once

#include <string>

#include "platform/dos.h"
#include "platform/file_calls.h"
#include "platform/win32_system.h"

namespace win32open {

struct OpenRequest {
    std::string path;   // the host path
    std::wstring name;  // the same as the system takes it
    bool read = false;
    bool write = false;
    unsigned share = 0;
    bool createIfNew = false;
    bool openIfExists = false;
};

APIRET openError(unsigned long err);

// Makes the file of req under a temporary name beside it, which it keeps
// until DosPutInPlace (dos_create_win32.cpp); *temporary is that name.
APIRET createPending(const OpenRequest& req, SysHandle* handle, std::string* temporary);

}  // namespace win32open
