/*
 * Threads draw task indexes from one shared atomic counter, so a slow task holds up only its own
 * thread, and all are joined before the captured locals go away.
 */
#include "viewer/work_threads.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

unsigned workThreads() {
    // May be 0 when unknown, which the clamp raises to 1.
    unsigned processors = std::thread::hardware_concurrency();
    return std::clamp(processors, 1u, 8u);
}

void runTasks(std::size_t count, const std::function<void(std::size_t)>& task) {
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < count; i = next++) task(i);
    };
    // The caller works too: 3 tasks on 8 processors need 2 helpers.
    const std::size_t helpers = std::min<std::size_t>(workThreads(), count) - (count > 0 ? 1 : 0);
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    // A thread the system will not give leaves its share to the others.
    try {
        for (std::size_t t = 0; t < helpers; ++t) threads.emplace_back(work);
    } catch (const std::system_error&) {
    }
    work();
    for (std::thread& thread : threads) thread.join();
}
