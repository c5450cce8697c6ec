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
#include "stats/stats_check.h"
#include "stats/stats_probe.h"
#include "stats/stats_read.h"
#include "viewer/cp437.h"
#include "viewer/view_bulletin.h"
#include "viewer/view_export.h"
#include "viewer/view_terminal.h"
#include "viewer/viewer_options.h"

#ifndef TALLYBACK_VERSION
#define TALLYBACK_VERSION "unknown"
#endif

namespace {

constexpr int kExitDone = 0;
constexpr int kExitFile = 1;
constexpr int kExitUsage = 2;

// A problem quotes the file's own bytes: shown safely for the terminal.
void printProblems(std::FILE* to, const StatsFile& file) {
    for (const std::string& problem : file.verdict.problems)
        std::fprintf(to, "  %s\n", cp437ToTerminal(problem).c_str());
}

// An empty file was made by a run (or the sysop) and never written: there is
// nothing to show, and nothing wrong with it; the next run writes it whole.
const char* const kEmptyNote = "empty: no session stored yet; the next run of tallyback writes it";

int checkOnly(const StatsFile& file) {
    if (file.verdict.state == StatsState::Empty) {
        std::printf("%s: %s\n", file.name.c_str(), kEmptyNote);
        return kExitFile;
    }
    if (file.verdict.state == StatsState::Sound) {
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
        StatsFileProbe probe = probeStatisticsFile();
        if (!probe.found) {
            std::fprintf(stderr,
                         "tallyback-stats: cannot tell the working directory's file system "
                         "(return code %u); name the statistics file\n",
                         static_cast<unsigned>(probe.returnCode));
            return kExitFile;
        }
        name = probe.name;
    }

    // One attempt, then, while a node's update holds the file, up to 10
    // seconds more, said once.
    StatsFile file;
    StatsReadOutcome outcome = readStatsFile(name, StatsWait{}, file, error);
    if (outcome == StatsReadOutcome::Busy) {
        std::fprintf(stderr,
                     "tallyback-stats: %s is held by a node's update; waiting up to 10 seconds\n",
                     name.c_str());
        outcome = readStatsFile(name, StatsWait{kStatsOpenAttempts - 1, true}, file, error);
        if (outcome == StatsReadOutcome::Busy) error += " after 10 seconds";
    }
    if (outcome != StatsReadOutcome::Read) {
        std::fprintf(stderr, "tallyback-stats: %s\n", error.c_str());
        return kExitFile;
    }
    if (options.view == StatsView::Check) return checkOnly(file);
    if (file.verdict.state == StatsState::Empty) {
        std::fprintf(stderr, "tallyback-stats: %s is %s\n", name.c_str(), kEmptyNote);
        return kExitFile;
    }
    if (file.verdict.state != StatsState::Sound) {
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
