// tallyback-hold FILE node|viewer|log: another node's (or viewer's) hold on
// a file, as a program of its own, for the tests that mix Linux and Windows
// programs on one board and for the Windows tests' other processes.  It opens
// FILE through the platform layer as a node opens the statistics file
// (deny-read-write, made when missing), as the viewer reads it (deny-write,
// read-only) or as a run reads the caller log (deny-none, read-only), prints
// "held" or "refused N" (the return code), and keeps the file until its
// standard input ends.
#include <cstdio>
#include <cstring>

#include "platform/dos.h"
#include "platform/host.h"

int main(int argc, char** argv) {
    useBinaryOutput();
    const bool log = argc == 3 && std::strcmp(argv[2], "log") == 0;
    if (argc != 3 ||
        (std::strcmp(argv[2], "node") != 0 && std::strcmp(argv[2], "viewer") != 0 && !log)) {
        std::fprintf(stderr, "usage: tallyback-hold FILE node|viewer|log\n");
        return 2;
    }
    bool node = std::strcmp(argv[2], "node") == 0;
    HFILE file = 0;
    ULONG action = 0;
    ULONG flags = node ? OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS
                       : OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS;
    ULONG mode = node  ? OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE
                 : log ? OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE
                       : OPEN_ACCESS_READONLY | OPEN_SHARE_DENYWRITE;
    APIRET rc = DosOpen(argv[1], &file, &action, 0, FILE_NORMAL, flags, mode, nullptr);
    if (rc == NO_ERROR && action == FILE_CREATED) rc = DosPutInPlace(file);  // empty, in place
    if (rc != NO_ERROR) {
        std::printf("refused %u\n", static_cast<unsigned>(rc));
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    while (std::fgetc(stdin) != EOF) {
    }
    DosClose(file);
    return 0;
}
