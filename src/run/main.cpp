#include <cstdio>

#include "platform/host.h"
#include "run/driver.h"

int main() {
    useBinaryOutput();
    // The driver prints a step's text at a time and the statistics step
    // flushes its wait lines; with a buffer of its own the C library need not
    // ask what standard output is (two system calls) before the first line.
    static char output[BUFSIZ];
    std::setvbuf(stdout, output, _IOFBF, sizeof output);
    return runTallyback();
}
