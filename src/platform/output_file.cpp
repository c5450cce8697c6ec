#include "platform/output_file.h"

#include <algorithm>

#include "platform/dos.h"
#include "platform/replace_file.h"
#include "platform/return_text.h"

namespace {

// ".NAME.tmpN" in the directory of name, in the form name is written in.
std::string temporaryName(const std::string& name, int serial) {
    std::size_t cut = name.find_last_of("/\\");
    if (cut == std::string::npos && name.size() >= 2 && name[1] == ':') cut = 1;
    std::size_t baseAt = cut == std::string::npos ? 0 : cut + 1;
    return name.substr(0, baseAt) + "." + name.substr(baseAt) + ".tmp" + std::to_string(serial);
}

APIRET writeAll(HFILE handle, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        ULONG actual = 0;
        APIRET rc = DosWrite(handle, bytes.data() + done, chunk, &actual);
        if (rc != NO_ERROR) return rc;
        if (actual == 0) return ERROR_DISK_FULL;
        done += actual;
    }
    return NO_ERROR;
}

// The view in a file of its own beside name: made nameless, written whole,
// synced, then given a name of its own.  A name already taken (another
// viewer writing the same file, or a leftover) is passed over.
// made tells whether the file could be made at all.
APIRET writeTemporary(const std::string& name, const std::string& bytes, std::string& temporary,
                      bool& made) {
    made = false;
    APIRET rc = ERROR_FILE_EXISTS;
    for (int serial = 1; serial <= 100 && rc == ERROR_FILE_EXISTS; ++serial) {
        temporary = temporaryName(name, serial);
        HFILE handle = 0;
        ULONG action = 0;
        rc = DosOpen(temporary.c_str(), &handle, &action, 0, FILE_NORMAL,
                     OPEN_ACTION_FAIL_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                     OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYNONE, nullptr);
        if (rc == ERROR_OPEN_FAILED) rc = ERROR_FILE_EXISTS;
        if (rc != NO_ERROR) continue;
        made = true;
        rc = writeAll(handle, bytes);
        if (rc == NO_ERROR) rc = DosResetBuffer(handle);
        if (rc == NO_ERROR && action == FILE_CREATED) rc = DosPutInPlace(handle);
        APIRET closed = DosClose(handle);
        if (rc == NO_ERROR) rc = closed;
        if (rc != NO_ERROR && rc != ERROR_FILE_EXISTS) DosDelete(temporary.c_str());
    }
    return rc;
}

}  // namespace

bool writeOutputFile(const std::string& name, const std::string& bytes, std::string& error) {
    const std::string kept = "; " + name + " is left as it was";
    std::string temporary;
    bool made = false;
    APIRET rc = writeTemporary(name, bytes, temporary, made);
    if (rc != NO_ERROR && !made) {
        // Making a file fails as "not found" only when its directory is missing.
        if (rc == ERROR_FILE_NOT_FOUND) rc = ERROR_PATH_NOT_FOUND;
        error = "cannot write " + name + ": cannot make " + temporary +
                " beside it: " + returnCodeWords(rc) + kept;
        return false;
    }
    if (rc != NO_ERROR) {
        error = "cannot write " + name + ": " + returnCodeWords(rc) + kept;
        return false;
    }
    rc = replaceFile(temporary.c_str(), name.c_str());
    if (rc != NO_ERROR) {
        DosDelete(temporary.c_str());
        error = "cannot write " + name + ": " + returnCodeWords(rc) + kept;
        return false;
    }
    return true;
}
