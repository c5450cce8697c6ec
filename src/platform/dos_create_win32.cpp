// New files that appear under their names only whole (doc/platform.md): made
// under a hidden temporary name beside the file (".NAME.tbPID-N",
// temp_name.h), locked and held without delete sharing from the start, and
// given their own name once written and flushed.

#include "platform/dos.h"
#include "platform/dos_host.h"
#include "platform/errors.h"
#include "platform/handles.h"
#include "platform/open_win32.h"
#include "platform/path_parts.h"
#include "platform/system_calls_win32.h"
#include "platform/temp_name.h"
#include "platform/win32_system.h"

#include <atomic>

using namespace win32open;

namespace {

// Temporaries that a run which ended before putting its file in place left
// behind.  One still held by a living run is open without delete sharing, so
// the system refuses to delete it, and locked, which a run of another Wine
// prefix or host sees: only the dead runs' files go, whatever their age.
void removeLeftovers(const std::string& path) {
    const std::string fileName = lastPart(path);
    std::wstring wideDirectory = wideName(directoryPart(path));
    std::wstring widePrefix = wideName(temporaryPrefix(fileName));
    for (const std::wstring& found : sysFilesStartingWith(wideDirectory, widePrefix)) {
        std::string narrow;
        for (wchar_t c : found.substr(wideDirectory.size()))
            narrow += c < 0x80 ? static_cast<char>(c) : '?';
        if (isTemporaryOf(narrow, fileName) && sysTryNodeLock(found) == 0 &&
            sysDeleteFile(found) == 0)
            noteFileCall(FileCallKind::unlink, -1, directoryPart(path) + narrow);
    }
}

}  // namespace

// Made under a temporary name beside it, held with the asked share mode
// (less delete sharing, so that no one renames or removes it meanwhile): it
// gets its own name only in DosPutInPlace, once written whole.
APIRET win32open::createPending(const OpenRequest& req, SysHandle* handle, std::string* temporary) {
    static std::atomic<unsigned> serial{0};  // openers in several threads make files at once
    removeLeftovers(req.path);
    const std::string directory = directoryPart(req.path);
    const std::string fileName = lastPart(req.path);
    for (int tries = 0; tries < 100; ++tries) {
        *temporary = directory + temporaryName(fileName, sysProcessId(), serial++);
        unsigned long err = sysCreateFile(wideName(*temporary), req.read, req.write,
                                          req.share & ~sysShareDelete, true, handle, true);
        if (err == 0) return NO_ERROR;
        if (err != WIN32_ERROR_FILE_EXISTS && err != WIN32_ERROR_ALREADY_EXISTS)
            return openError(err);
    }
    return ERROR_OPEN_FAILED;
}

// Written and flushed under its temporary name, the file gets its own name
// as a hard link, never replacing one there: of two nodes that made the file
// at once, even under two Wine servers, the second learns that the first's is
// in place.  The system keeps no directory of its own to sync: a flush of the
// file after the link brings its new name to the disk too (NTFS commits its
// log; under Wine, the kernel's journal), as the POSIX layer syncs the
// directory.  Should that flush fail, the name stays on a file synced whole.
// The temporary name goes at the close.
APIRET putInPlaceOnHost(HFILE file, OpenHandle& handle) {
    SysHandle h = sysHandleOf(handle.fd);
    unsigned long err = win32Calls.flush(h);
    if (err == 0) noteFileCall(FileCallKind::sync, handle.fd);
    if (err == 0)
        err = sysLinkNewName(wideName(handle.temporaryName), wideName(handle.pendingName));
    if (err == 0) sysRemoveNameAtClose(h);  // a name left over goes with the leftovers
    if (err == WIN32_ERROR_ALREADY_EXISTS || err == WIN32_ERROR_FILE_EXISTS)
        return ERROR_FILE_EXISTS;
    if (err != 0) return apiretFromWin32(err, ErrnoContext::write);
    noteFileCall(FileCallKind::link, handle.fd, handle.pendingName);
    err = win32Calls.flush(h);
    if (err != 0) return apiretFromWin32(err, ErrnoContext::write);
    noteFileCall(FileCallKind::syncDirectory, -1, directoryPart(handle.pendingName));
    // Noted where it is settled: the close takes it, and nothing syncs that.
    noteFileCall(FileCallKind::unlink, handle.fd, handle.temporaryName);
    handle.pendingName.clear();
    handle.temporaryName.clear();
    return updateHandle(file, handle);
}
