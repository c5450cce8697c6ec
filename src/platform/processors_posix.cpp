#include "platform/processors.h"

#include <sched.h>

#include <thread>

unsigned usableProcessors() {
#if defined(__linux__)
    // A set big enough for any machine the kernel takes (CPU_SETSIZE is
    // 1024); a kernel built for more refuses it with EINVAL, and the
    // machine's count stands.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
#endif
    const unsigned machine = std::thread::hardware_concurrency();
    return machine > 0 ? machine : 1;
}
