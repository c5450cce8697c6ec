// Runs while the board is still appending to the caller log: a writer thread
// adds whole sessions, in pieces of any size, as fast as it can, while the
// program runs again and again over the same log.  Every run either reports
// a complete session, one that the writer wrote, or ends cleanly (the log
// ends inside a record or a session; the session was stored already); none
// crashes, and the statistics file stays whole.
#include "fault_node.h"

#include <atomic>
#include <cstdio>
#include <random>
#include <regex>
#include <thread>

namespace {

using tb::Node;

// Session n: user "CALLER n", starting at minute n of the day.
std::string sessionBytes(int n) {
    return tb::callerLog(fault::sessionLines("CALLER " + std::to_string(n), n));
}

TEST(FaultAppendTest, RunsWhileTheLogGrowsReadOnlyWholeSessions) {
    Node node;
    fault::sessions(node, {{"CALLER 0", 0}});  // one whole session to begin with
    std::atomic<bool> stop{false};
    std::atomic<int> written{1};
    std::thread writer([&] {
        // Each piece flushed on its own: one write of the system per piece,
        // as the board makes them (on Windows, sharing the file as it does).
        std::FILE* log = std::fopen(node.callerLogOf(1).c_str(), "ab");
        if (log == nullptr) return;
        std::mt19937 random(12345);
        for (int n = 1; n < 1400 && !stop; ++n) {
            std::string bytes = sessionBytes(n);
            for (std::size_t at = 0; at < bytes.size();) {
                // Mostly whole records, sometimes a piece that ends inside one.
                std::size_t piece = random() % 4 == 0 ? 1 + random() % 100 : 64;
                piece = std::min(piece, bytes.size() - at);
                if (std::fwrite(bytes.data() + at, 1, piece, log) != piece || std::fflush(log) != 0)
                    break;
                at += piece;
            }
            written = n + 1;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        std::fclose(log);
    });

    int stored = 0, endedCleanly = 0;
    const std::regex report(R"(Start Time (\d+)\n(?:.*\n)*?User: CALLER (\d+)\n)");
    for (int run = 0; run < 40; ++run) {
        tb::RunResult r = node.run(1);
        SCOPED_TRACE("run " + std::to_string(run) + ":\n" + r.out);
        ASSERT_EQ("", r.err);
        if (r.status == 0) {
            std::smatch m;
            ASSERT_TRUE(std::regex_search(r.out, m, report));
            int minute = std::stoi(m[1]), n = std::stoi(m[2]);
            EXPECT_EQ(n % 1440, minute);  // the login line and the name of one session
            EXPECT_LT(n, written.load());
            EXPECT_NE(std::string::npos, r.out.find("Messages written: 1\n"));
            ++stored;
        } else {
            // 2: the log ended inside a record or before the logoff line;
            // 4: the writer had not finished another session since the last run.
            ASSERT_TRUE(r.status == 2 || r.status == 4) << r.status;
            ++endedCleanly;
        }
    }
    stop = true;
    writer.join();

    EXPECT_GT(stored, 0);
    std::string stats = tb::readFile(node.workFile(fault::kStatsName));
    ASSERT_EQ(static_cast<std::size_t>(fault::kNewStatsSize), stats.size());
    EXPECT_EQ(stored - 1,
              static_cast<unsigned char>(stats[0]) | static_cast<unsigned char>(stats[1]) << 8);
    RecordProperty("stored", stored);
    RecordProperty("endedCleanly", endedCleanly);
}

}  // namespace
