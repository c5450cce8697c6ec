/*
 * Makes a child process hold a file open, so that code under test meets a file some other process
 * has. On POSIX the child opens it through openInPlace, sends one status byte over a pipe and then
 * blocks on a second pipe until stop closes the parent's end. On Windows a spawned program does
 * the same, saying "held" once it is ready.
 */
#include "support/file_holder.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "platform/dos.h"

namespace tb {

APIRET openInPlace(const std::string& path, ULONG flags, ULONG mode, HFILE* file, ULONG* action) {
    APIRET rc = DosOpen(path.c_str(), file, action, 0, FILE_NORMAL, flags, mode, nullptr);
    if (rc != NO_ERROR || *action != FILE_CREATED) return rc;
    rc = DosPutInPlace(*file);
    if (rc != NO_ERROR) DosClose(*file);
    return rc;
}

#ifdef _WIN32
bool FileHolder::start(const std::string& path) { return startAs(path, "node"); }

bool FileHolder::startAs(const std::string& path, const char* as) {
    child = new WinChild;
    if (!spawn({TALLYBACK_BIN_HOLD, path, as}, {}, "", child)) {
        delete child;
        child = nullptr;
        return false;
    }
    return readUntil(*child, "held\n");
}

void FileHolder::stop() {
    if (child == nullptr) return;
    finish(*child);
    delete child;
    child = nullptr;
}
#else
bool FileHolder::start(const std::string& path) {
    int ready[2], go[2];
    // Closed on exec, so that no program the test starts meanwhile keeps
    // the holder from seeing its release.
    if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(go, O_CLOEXEC) != 0) return false;
    pid = fork();
    if (pid == 0) {
        close(ready[0]);
        // The child must drop its own copy of this write end, or the read below would never see
        // end of file.
        close(go[1]);
        HFILE file = 0;
        ULONG action = 0;
        APIRET rc = openInPlace(path, OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                                OPEN_SHARE_DENYREADWRITE | OPEN_ACCESS_READWRITE, &file, &action);
        char status = rc == NO_ERROR ? 'y' : 'n';
        if (write(ready[1], &status, 1) != 1) _exit(2);
        char c;
        while (read(go[0], &c, 1) > 0) {
        }
        _exit(0);
    }
    // With the parent's copy closed, a child that dies before reporting gives end of file here,
    // and start returns false instead of blocking.
    close(ready[1]);
    close(go[0]);
    release = go[1];
    char status = 0;
    bool held = read(ready[0], &status, 1) == 1 && status == 'y';
    close(ready[0]);
    return held;
}

void FileHolder::stop() {
    // Closing comes before waiting, since the child exits only after its pipe ends.
    if (release >= 0) close(release);
    release = -1;
    if (pid > 0) waitpid(pid, nullptr, 0);
    pid = -1;
}
#endif

}  // namespace tb
