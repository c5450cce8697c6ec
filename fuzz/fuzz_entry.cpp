// libFuzzer's entry point for one target, chosen at build time: FUZZ_TARGET
// names its namespace (fuzz_session, fuzz_stats, ...).
#include "targets.h"

#ifndef FUZZ_TARGET
#error "FUZZ_TARGET names the target's namespace"
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FUZZ_TARGET::fuzzOne(data, size);
}
