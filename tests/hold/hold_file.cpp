// tallyback-hold FILE node|viewer|log|node-lock|viewer-lock: another node's
// (or viewer's) hold on a file, as a program of its own, for the tests that
// mix Linux and Windows programs on one board and for the Windows tests'
// other processes.  It opens FILE through the platform layer as a node opens
// the statistics file (deny-read-write, made when missing), as the viewer
// reads it (deny-write, read-only) or as a run reads the caller log
// (deny-none, read-only); or, with node-lock and viewer-lock, it takes only
// what a node or a viewer on another host shows this one: the record lock on
// the node byte, exclusive or shared, the file otherwise shared with all.
// It prints "held" or "refused N" (the return code), and keeps the file
// until its standard input ends.
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include "platform/win32_system.h"
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "platform/dos.h"
#include "platform/errors.h"
#include "platform/host.h"

namespace {

// The node byte's lock alone, through the host's own calls: 0 when granted.
APIRET lockNodeByteOnly(const char* name, bool exclusive) {
#ifdef _WIN32
    // Opened for neither reading nor writing, so that no share mode of this
    // Wine prefix meets it, as none meets another host's; Wine locks through
    // such a handle all the same.
    SysHandle handle = nullptr;
    unsigned long err =
        sysCreateFile(wideName(name), false, false, sysShareRead | sysShareWrite | sysShareDelete,
                      false, &handle);
    if (err == 0) err = sysLockNodeByte(handle, exclusive);
    return err == 0 ? NO_ERROR : apiretFromWin32(err, ErrnoContext::lock);
#else
    int fd = ::open(name, exclusive ? O_RDWR : O_RDONLY);
    if (fd < 0) return apiretFromErrno(errno, ErrnoContext::open);
    struct flock lock {};
    lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0x40000000;
    lock.l_len = 1;
    return ::fcntl(fd, F_SETLK, &lock) == 0 ? NO_ERROR : apiretFromErrno(errno, ErrnoContext::lock);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    useBinaryOutput();
    const char* modes[] = {"node", "viewer", "log", "node-lock", "viewer-lock"};
    int mode = -1;
    for (int i = 0; argc == 3 && i < 5; ++i)
        if (std::strcmp(argv[2], modes[i]) == 0) mode = i;
    if (mode < 0) {
        std::fprintf(stderr, "usage: tallyback-hold FILE node|viewer|log|node-lock|viewer-lock\n");
        return 2;
    }
    bool node = mode == 0;
    bool log = mode == 2;
    HFILE file = 0;
    APIRET rc = NO_ERROR;
    if (mode >= 3) {
        rc = lockNodeByteOnly(argv[1], mode == 3);  // kept until the process ends
    } else {
        ULONG action = 0;
        ULONG flags = node ? OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS
                           : OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS;
        ULONG openMode = node  ? OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE
                         : log ? OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE
                               : OPEN_ACCESS_READONLY | OPEN_SHARE_DENYWRITE;
        rc = DosOpen(argv[1], &file, &action, 0, FILE_NORMAL, flags, openMode, nullptr);
        if (rc == NO_ERROR && action == FILE_CREATED) rc = DosPutInPlace(file);  // empty, in place
    }
    if (rc != NO_ERROR) {
        std::printf("refused %u\n", static_cast<unsigned>(rc));
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    while (std::fgetc(stdin) != EOF) {
    }
    if (mode < 3) DosClose(file);
    return 0;
}
