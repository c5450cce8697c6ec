// tallyback-stats: shows the statistics file that tallyback keeps, never
// writing it.  Data goes to standard output (or whole into the --output
// file), messages to standard error.
//
// Exit status: 0 done (and a sound file for --check); 1 the file is missing,
// held by a node's update past the wait, unreadable or damaged, or the view
// could not be written; 2 a usage error.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/host.h"
#include "stats/stats_rules.h"
#include "stats/stats_update.h"
#include "platform/return_text.h"
#include "viewer/call_text.h"
#include "viewer/output_file.h"
#include "viewer/stats_read.h"
#include "viewer/view_counts.h"
#include "viewer/view_bulletin.h"
#include "viewer/view_export.h"
#include "viewer/view_html.h"
#include "viewer/view_terminal.h"
#include "viewer/viewer_options.h"

#ifndef TALLYBACK_VERSION
#define TALLYBACK_VERSION "unknown"
#endif

namespace {

constexpr int kExitDone = 0;
constexpr int kExitFile = 1;
constexpr int kExitUsage = 2;

std::string problemLines(const StatsFile& file) {
    std::string out;
    for (const std::string& problem : file.problems) out += "  " + problem + "\n";
    return out;
}

std::string checkText(const StatsFile& file) {
    if (!file.problems.empty()) return file.name + ": damaged:\n" + problemLines(file);
    std::int64_t slots = std::int64_t{file.head.header.lastSlot} + 1;
    return formatText("%s: sound: %lld slot%s, %zu call%s stored\n", file.name.c_str(),
                      static_cast<long long>(slots), slots == 1 ? "" : "s", file.calls.size(),
                      file.calls.size() == 1 ? "" : "s");
}

std::string render(const ViewerOptions& options, const StatsFile& file) {
    ViewInput input{file, selectCalls(file, options.selection), options.last, localToday()};
    switch (options.view) {
    case StatsView::Terminal: return renderOverview(input);
    case StatsView::Json: return renderJson(input);
    case StatsView::Csv: return renderCsv(input);
    case StatsView::Bulletin: return renderBulletin(input, options);
    case StatsView::Hours: return renderHours(input);
    case StatsView::Days: return renderDays(input);
    case StatsView::Nodes: return renderNodes(input);
    case StatsView::Top: return renderTop(input, options.top);
    case StatsView::Oneline: return renderOneline(input);
    case StatsView::Html: return renderHtml(input, options, TALLYBACK_VERSION);
    case StatsView::Check: return checkText(file);
    }
    return "";
}

// The view on standard output, or in place of the --output file.
bool deliver(const ViewerOptions& options, const std::string& out) {
    if (!options.output.empty()) {
        std::string error;
        if (writeOutputFile(options.output, out, error)) return true;
        std::fprintf(stderr, "tallyback-stats: %s\n", error.c_str());
        return false;
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "tallyback-stats: cannot write the output\n");
        return false;
    }
    return true;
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
        if (probe.rc != NO_ERROR) {
            std::fprintf(stderr,
                         "tallyback-stats: cannot tell the working directory's file system: %s; "
                         "name the statistics file\n",
                         returnCodeWords(probe.rc).c_str());
            return kExitFile;
        }
        name = statisticsNameForDriver(probe.fsdName.c_str());
    }

    StatsFile file;
    StatsReadOutcome outcome = readStatsFile(name, file, error);
    if (outcome != StatsReadOutcome::Read) {
        std::fprintf(stderr, "tallyback-stats: %s\n", error.c_str());
        return kExitFile;
    }
    if (options.view != StatsView::Check && !file.problems.empty()) {
        std::fprintf(stderr, "tallyback-stats: %s is damaged; nothing shown:\n%s", name.c_str(),
                     problemLines(file).c_str());
        return kExitFile;
    }
    if (!deliver(options, render(options, file))) return kExitFile;
    return options.view == StatsView::Check && !file.problems.empty() ? kExitFile : kExitDone;
}
