#include "platform/host.h"
#include "run/driver.h"

int main() {
    useBinaryOutput();
    return runTallyback();
}
