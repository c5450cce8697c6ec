// Replays every kept input of each fuzz target through its fuzzOne, compiled
// without libFuzzer: the seed corpora (fuzz/corpus/<target>) and the inputs
// that once showed a fault (fuzz/regressions/<target>).  A target aborts the
// test binary on what it finds wrong, with the target's message on standard
// error; the trace names the file being replayed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "targets.h"

namespace {

using FuzzOne = int (*)(const std::uint8_t*, std::size_t);

std::vector<std::filesystem::path> keptInputs(const std::string& kind, const std::string& target) {
    std::vector<std::filesystem::path> files;
    std::error_code ignored;
    std::filesystem::path dir = std::filesystem::path(TALLYBACK_FUZZ_DIR) / kind / target;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ignored)) {
        std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name[0] != '.' && name != "README.md")
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Number of inputs replayed.
std::size_t replay(const std::string& target, FuzzOne fuzzOne) {
    std::size_t count = 0;
    for (const char* kind : {"corpus", "regressions"}) {
        for (const auto& file : keptInputs(kind, target)) {
            SCOPED_TRACE(file.string());
            std::string bytes;
            if (!tbfuzz::readBytes(file.string(), &bytes)) {
                ADD_FAILURE() << "cannot read " << file;
                continue;
            }
            std::fprintf(stderr, "replaying %s\n", file.c_str());
            EXPECT_EQ(0,
                      fuzzOne(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
            ++count;
        }
    }
    return count;
}

TEST(FuzzReplayTest, Session) { EXPECT_GT(replay("session", fuzz_session::fuzzOne), 0u); }
TEST(FuzzReplayTest, Run) { EXPECT_GT(replay("run", fuzz_run::fuzzOne), 0u); }
TEST(FuzzReplayTest, Stats) { EXPECT_GT(replay("stats", fuzz_stats::fuzzOne), 0u); }
TEST(FuzzReplayTest, BoardConfig) {
    EXPECT_GT(replay("board_config", fuzz_board_config::fuzzOne), 0u);
}
TEST(FuzzReplayTest, NoShow) { EXPECT_GT(replay("noshow", fuzz_noshow::fuzzOne), 0u); }
TEST(FuzzReplayTest, History) { EXPECT_GT(replay("history", fuzz_history::fuzzOne), 0u); }

}  // namespace
