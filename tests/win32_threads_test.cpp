// The viewer's and the import's threads on Windows: as many as the
// processors of the process's affinity mask, never more.
#include <gtest/gtest.h>

#include "history/work_threads.h"
#include "platform/processors.h"
#include "support/win32_affinity.h"
#include "viewer/call_feed.h"

namespace {

TEST(Win32Threads, TheAffinityMaskSetsTheCount) {
    for (std::size_t count : {1u, 2u}) {
        SCOPED_TRACE(count);
        tb::HeldAffinity affinity(count);
        if (!affinity.held) GTEST_SKIP() << "the process may not be held to " << count;
        EXPECT_EQ(usableProcessors(), count);
        EXPECT_EQ(workThreads(), count);
        EXPECT_EQ(countingParts(), count);
    }
}

TEST(Win32Threads, TheWholeMaskIsCounted) {
    ASSERT_GT(tb::processorsInAffinityMask(), 0u);
    EXPECT_EQ(usableProcessors(), tb::processorsInAffinityMask());
}

}  // namespace
