// A whole run over arbitrary caller-log bytes, in the scratch directory:
// runTallyback with the board configuration naming that log, no no-show
// lists, and neither run marker nor statistics file beforehand.  The run ends
// with a status that the log can explain, and a run that reports the session
// leaves a whole new statistics file and its run marker.
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "run/driver.h"
#include "run/exit_status.h"
#include "stats/stats_format.h"
#include "targets.h"

namespace fuzz_run {

namespace {

constexpr const char* kTarget = "run";

// The board configuration: line 30 the caller log's base, line 221 "10".
void prepareNode(const std::string& dir) {
    std::string config;
    for (int n = 1; n <= 221; ++n) {
        config += n == 30    ? dir + "/CALLER"
                  : n == 221 ? std::string("10")
                             : "line " + std::to_string(n);
        config += "\r\n";
    }
    tbfuzz::writeBytes(dir + "/board.dat", reinterpret_cast<const std::uint8_t*>(config.data()),
                       config.size());
    setenv("PCBDAT", (dir + "/board.dat").c_str(), 1);
    setenv("PCBNODE", "1", 1);
}

}  // namespace

int fuzzOne(const std::uint8_t* data, std::size_t size) {
    const std::string dir = tbfuzz::targetDir(kTarget);
    static bool prepared = false;
    if (!prepared) {
        prepareNode(dir);
        prepared = true;
    }
    tbfuzz::writeBytes(dir + "/CALLER1", data, size);
    const std::string stats = dir + "/callerlg.dat", marker = dir + "/lastlog.001";
    tbfuzz::removeFile(stats);
    tbfuzz::removeFile(marker);

    int status;
    {
        tbfuzz::InDirectory here(dir);
        tbfuzz::QuietStdout quiet;
        status = runTallyback();
    }
    FUZZ_CHECK(kTarget,
               status == ExitNormal || status == ExitCallerLog || status == ExitIllegalLogin,
               "exit status " + std::to_string(status) + " from a caller log alone");
    std::string bytes;
    bool hasStats = tbfuzz::readBytes(stats, &bytes);
    std::string pair;
    bool hasMarker = tbfuzz::readBytes(marker, &pair);
    if (status == ExitNormal) {
        FUZZ_CHECK(kTarget, hasStats && bytes.size() == kNewStatsFileSize,
                   "a reported session without a whole new statistics file");
        FUZZ_CHECK(kTarget, hasMarker && pair.size() == 8, "a stored session without its marker");
    } else {
        FUZZ_CHECK(kTarget, !hasStats && !hasMarker, "a failed run left files behind");
    }
    return 0;
}

}  // namespace fuzz_run
