/*
 * Counts the processors the process may run on, and narrows it to the lowest few of them for as
 * long as an object lives: the constructor saves the old mask, the destructor sets it again.
 */
#include "support/win32_affinity.h"

#include <windows.h>

#include <bitset>

namespace tb {

std::size_t processorsInAffinityMask() {
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 0;
    return std::bitset<64>(static_cast<unsigned long long>(process)).count();
}

HeldAffinity::HeldAffinity(std::size_t count) {
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return;
    DWORD_PTR mask = 0;
    std::size_t taken = 0;
    for (int bit = 0; bit < 64 && taken < count; ++bit)
        if (process & (DWORD_PTR{1} << bit)) {
            mask |= DWORD_PTR{1} << bit;
            ++taken;
        }
    // With fewer processors than asked for nothing is changed, and held stays false so that the
    // destructor sets nothing.
    if (taken < count) return;
    before = process;
    held = SetProcessAffinityMask(GetCurrentProcess(), mask) != 0;
}

HeldAffinity::~HeldAffinity() {
    if (held) SetProcessAffinityMask(GetCurrentProcess(), static_cast<DWORD_PTR>(before));
}

}  // namespace tb
