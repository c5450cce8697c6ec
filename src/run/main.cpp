#include <cstdio>
#include <cstring>

#include "platform/host.h"
#include "run/driver.h"
#include "tallyback_version.h"

// The run reads no command line.  The one exception is a lone --version, for
// the sysop or packager asking which build is installed; any other command
// line is ignored as it always was, so existing after-call scripts are safe.
int main(int argc, char** argv) {
    useBinaryOutput();
    // The driver prints a step's text at a time and the statistics step
    // flushes its wait lines; with a buffer of its own the C library need not
    // ask what standard output is (two system calls) before the first line.
    static char output[BUFSIZ];
    std::setvbuf(stdout, output, _IOFBF, sizeof output);
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("tallyback %s\n", TALLYBACK_VERSION);
        return 0;
    }
    return runTallyback();
}
