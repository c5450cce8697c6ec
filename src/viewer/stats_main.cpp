// tallyback-stats: shows the statistics file that tallyback keeps, never
// writing it.  Data goes to standard output, messages to standard error.
//
// Exit status: 0 done (and a sound file for --check); 1 the file is missing,
// held by a node's update past the wait, unreadable or damaged; 2 a usage
// error.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/host.h"
#include "stats/stats_rules.h"
#include "stats/stats_update.h"
#include "viewer/stats_read.h"
#include "viewer/view_bulletin.h"
#include "viewer/view_export.h"
#include "viewer/view_terminal.h"
#include "viewer/viewer_options.h"
#include "tallyback_version.h"

namespace {

constexpr int kExitDone = 0;
constexpr int kExitFile = 1;
constexpr int kExitUsage = 2;

void printProblems(std::FILE* to, const StatsFile& file) {
    for (const std::string& problem : file.problems) std::fprintf(to, "  %s\n", problem.c_str());
}

int checkOnly(const StatsFile& file) {
    if (file.problems.empty()) {
        std::int64_t slots = std::int64_t{file.head.header.lastSlot} + 1;
        std::printf("%s: sound: %lld slot%s, %zu call%s stored\n", file.name.c_str(),
                    static_cast<long long>(slots), slots == 1 ? "" : "s", file.calls.size(),
                    file.calls.size() == 1 ? "" : "s");
        return kExitDone;
    }
    std::printf("%s: damaged:\n", file.name.c_str());
    std::fflush(stdout);
    printProblems(stdout, file);
    return kExitFile;
}

}  // namespace

int main(int argc, char** argv) {
    useBinaryOutput();
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    ViewerOptions options;
    std::string error;
    if (!parseViewerOptions(args, options, error)) {
        std::fprintf(stderr, "tallyback-stats: %s\nTry 'tallyback-stats --help' for more.\n",
                     error.c_str());
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(kViewerUsage, stdout);
        return kExitDone;
    }
    if (options.version) {
        std::printf("tallyback-stats %s\n", TALLYBACK_VERSION);
        return kExitDone;
    }

    std::string name = options.path;
    if (name.empty()) {
        FileSystemProbe probe = probeCurrentFileSystem();
        APIRET rc = probe.rc;
        if (rc == NO_ERROR) name = statisticsNameForDriver(probe.fsdName.c_str());
        if (rc != NO_ERROR) {
            std::fprintf(stderr,
                         "tallyback-stats: cannot tell the working directory's file system "
                         "(return code %u); name the statistics file\n",
                         static_cast<unsigned>(rc));
            return kExitFile;
        }
    }

    StatsFile file;
    StatsReadOutcome outcome = readStatsFile(name, file, error);
    if (outcome != StatsReadOutcome::Read) {
        std::fprintf(stderr, "tallyback-stats: %s\n", error.c_str());
        return kExitFile;
    }
    if (options.view == StatsView::Check) return checkOnly(file);
    if (!file.problems.empty()) {
        std::fprintf(stderr, "tallyback-stats: %s is damaged; nothing shown:\n", name.c_str());
        printProblems(stderr, file);
        return kExitFile;
    }

    std::string out;
    switch (options.view) {
    case StatsView::Terminal: out = renderOverview(file, options.last); break;
    case StatsView::Json: out = renderJson(file); break;
    case StatsView::Csv: out = renderCsv(file); break;
    case StatsView::Bulletin: out = renderBulletin(file, options.last); break;
    case StatsView::Hours: out = renderHours(file); break;
    case StatsView::Check: break;
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "tallyback-stats: cannot write the output\n");
        return kExitFile;
    }
    return kExitDone;
}
