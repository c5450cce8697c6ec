// The viewer's and the import's threads under a CPU set smaller than the
// machine (taskset, a container's CPU set): as many as the set, never more.
#include <gtest/gtest.h>
#include <sched.h>

#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "history/work_threads.h"
#include "platform/processors.h"
#include "platform_child.h"
#include "viewer/call_feed.h"

namespace {

// The processors this test may run on, in order.
std::vector<int> allowedProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    return cpus;
}

// The distinct threads runTasks puts to work on many small tasks.
std::size_t threadsAtWork() {
    std::mutex mutex;
    std::set<std::thread::id> seen;
    runTasks(256, [&](std::size_t) {
        std::lock_guard<std::mutex> lock(mutex);
        seen.insert(std::this_thread::get_id());
    });
    return seen.size();
}

// In a child held to the first `count` allowed processors: 0 when every
// count agrees with the set, else the number of the check that failed.
int checkUnderAffinity(const std::vector<int>& cpus, std::size_t count) {
    return tb::runInChild([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (std::size_t i = 0; i < count; ++i) CPU_SET(cpus[i], &set);
        if (sched_setaffinity(0, sizeof set, &set) != 0) return 10;
        if (usableProcessors() != count) return 11;
        if (workThreads() != count) return 12;
        if (countingParts() != count) return 13;
        if (threadsAtWork() > count) return 14;
        return 0;
    });
}

TEST(ViewerThreads, OneProcessorGivesOneThread) {
    const std::vector<int> cpus = allowedProcessors();
    ASSERT_FALSE(cpus.empty());
    EXPECT_EQ(checkUnderAffinity(cpus, 1), 0);
}

TEST(ViewerThreads, TwoProcessorsGiveTwoThreads) {
    const std::vector<int> cpus = allowedProcessors();
    if (cpus.size() < 2) GTEST_SKIP() << "this test may run on one processor only";
    EXPECT_EQ(checkUnderAffinity(cpus, 2), 0);
}

TEST(ViewerThreads, TheWholeSetIsCounted) {
    const std::vector<int> cpus = allowedProcessors();
    EXPECT_EQ(usableProcessors(), cpus.size());
    EXPECT_LE(usableProcessors(), std::thread::hardware_concurrency());
}

}  // namespace
