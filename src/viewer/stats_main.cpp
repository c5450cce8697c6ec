// tallyback-stats: shows the statistics file that tallyback keeps, never
// writing it.  Data goes to standard output (or whole into the --output
// file), messages to standard error.
//
// Exit status: 0 done (and a sound file, and a sound history beside it when
// there is one, for --check); 1 the file is missing,
// held by a node's update past the wait, unreadable or damaged, or the view
// could not be written; 2 a usage error, or an --output FILE that is no
// place for a view (one of the board's own files, a directory).  --alert:
// 0 when no rule fires, 1 when one does (and its line is written).
// --watch: 0 when the sysop ends it, 1 when it cannot catch Ctrl-C or
// write its drawing.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "history/history_import.h"
#include "history/history_paths.h"
#include "history/history_tools.h"
#include "platform/host.h"
#include "platform/output_file.h"
#include "stats/stats_probe.h"
#include "tallyback_version.h"
#include "viewer/guarded_files.h"
#include "viewer/view_catalogue.h"
#include "viewer/view_make.h"
#include "viewer/view_watch.h"
#include "viewer/viewer_options.h"
#include "viewer/viewer_usage.h"

namespace {

constexpr int kExitDone = 0;
constexpr int kExitFile = 1;
constexpr int kExitUsage = 2;

// The view on standard output, or in place of the --output file, never
// over one of the board's own files.  The exit status when it fails.
std::optional<int> deliver(const ViewerOptions& options, const std::string& statsName,
                           const std::string& out) {
    if (!options.output.empty()) {
        std::vector<GuardedFile> guarded = boardFiles(statsName);
        if (!options.header.empty()) guarded.push_back({options.header, "the bulletin's header"});
        if (!options.footer.empty()) guarded.push_back({options.footer, "the bulletin's footer"});
        OutputResult result = writeOutputFile(options.output, out, guarded);
        if (!result.note.empty())
            std::fprintf(stderr, "tallyback-stats: %s\n", result.note.c_str());
        if (result.verdict == OutputVerdict::written) return std::nullopt;
        std::fprintf(stderr, "tallyback-stats: %s\n", result.message.c_str());
        return result.verdict == OutputVerdict::refused ? kExitUsage : kExitFile;
    }
    // A console shows the views' UTF-8, and the bulletin's board bytes, as meant.
    const bool board = options.view == StatsView::Bulletin || options.form == StatsView::Bulletin;
    useConsoleCodePage(board ? 437 : 65001);
    if (!writeStandardOutput(out)) {
        std::fprintf(stderr, "tallyback-stats: cannot write the output\n");
        return kExitFile;
    }
    return std::nullopt;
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
        std::fputs(viewerUsage().c_str(), stdout);
        return kExitDone;
    }
    if (options.version) {
        std::printf("tallyback-stats %s\n", TALLYBACK_VERSION);
        return kExitDone;
    }

    std::string name = options.path;
    if (name.empty()) {
        StatsFileProbe probe = probeStatisticsFile();
        if (!probe.queried) {
            std::fprintf(stderr,
                         "tallyback-stats: cannot tell the working directory's file system: %s; "
                         "name the statistics file\n",
                         probe.failure.c_str());
            return kExitFile;
        }
        name = probe.name;
    }

    if (options.view == StatsView::HistoryInit) return initHistory(name);
    if (options.view == StatsView::Import)
        return importCallerLogs(historyPathFor(name), name, options.logs,
                                ImportChoices{options.importNode, options.importForced});
    if (options.view == StatsView::Rebuild) return rebuildFromHistory(name, options.rebuildTo);

    if (options.watch) return watchView(options, name);
    ViewNotes notes;
    ViewMade made = makeView(options, name, true, notes);
    if (!made.shown) return made.status;
    if (made.delivered) return made.status;
    if (std::optional<int> failed = deliver(options, name, made.out)) return *failed;
    return made.status;
}
