// The process's affinity mask on Windows, for the tests of how many threads
// the viewer starts (win32_threads_test.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tb {

// The processors in the process's affinity mask (GetProcessAffinityMask);
// 0 when it cannot be read.
std::size_t processorsInAffinityMask();

// Holds the process to the lowest count processors of its mask, and puts
// the mask back when it ends; held is false when that could not be done.
struct HeldAffinity {
    std::uint64_t before = 0;
    bool held = false;
    explicit HeldAffinity(std::size_t count);
    ~HeldAffinity();
};

}  // namespace tb
