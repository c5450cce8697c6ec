#include "platform/processors.h"

#include <windows.h>

#include <bitset>
#include <thread>

unsigned usableProcessors() {
    // The mask covers the process's processor group (at most 64); a process
    // is given one group unless it asks for more.
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
        return static_cast<unsigned>(
            std::bitset<64>(static_cast<unsigned long long>(process)).count());
    const unsigned machine = std::thread::hardware_concurrency();
    return machine > 0 ? machine : 1;
}
