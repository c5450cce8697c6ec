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

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "history/history_import.h"
#include "history/history_paths.h"
#include "history/history_tools.h"
#include "platform/file_identity.h"
#include "platform/host.h"
#include "platform/output_file.h"
#include "stats/stats_check.h"
#include "stats/stats_probe.h"
#include "stats/stats_read.h"
#include "tallyback_version.h"
#include "viewer/board_text.h"
#include "viewer/call_text.h"
#include "viewer/cp437.h"
#include "viewer/date_text.h"
#include "viewer/guarded_files.h"
#include "viewer/view_alert.h"
#include "viewer/view_bulletin.h"
#include "viewer/view_catalogue.h"
#include "viewer/view_counts.h"
#include "viewer/view_data.h"
#include "viewer/view_export.h"
#include "viewer/view_html.h"
#include "viewer/view_input.h"
#include "viewer/view_periods.h"
#include "viewer/view_terminal.h"
#include "viewer/view_top_bulletin.h"
#include "viewer/view_top_days.h"
#include "viewer/viewer_options.h"
#include "viewer/viewer_usage.h"

namespace {

constexpr int kExitDone = 0;
constexpr int kExitFile = 1;
constexpr int kExitUsage = 2;
constexpr int kExitAlert = 1;  // --alert: a rule fired

// A problem quotes the file's own bytes: shown safely for the terminal.
std::string problemLines(const StatsFile& file) {
    std::string out;
    for (const std::string& problem : file.verdict.problems)
        out += "  " + cp437ToTerminal(problem) + "\n";
    return out;
}

// A file that holds nothing yet was made by a run (or the sysop) and never
// written: nothing to show and nothing wrong; the next run writes it whole.
const char* const kEmptyNote = "empty: no session stored yet; the next run of tallyback writes it";

std::string checkText(const StatsFile& file) {
    if (file.verdict.state == StatsState::Empty) return file.name + ": " + kEmptyNote + "\n";
    if (file.verdict.state == StatsState::Damaged)
        return file.name + ": damaged:\n" + problemLines(file);
    std::int64_t slots = std::int64_t{file.head.header.lastSlot} + 1;
    return formatText("%s: sound: %lld slot%s, %zu call%s stored\n", file.name.c_str(),
                      static_cast<long long>(slots), slots == 1 ? "" : "s", file.calls.size(),
                      file.calls.size() == 1 ? "" : "s");
}

bool isDirectory(const std::string& name) {
    FileIdentity identity;
    return queryFileIdentity(name.c_str(), &identity) == NO_ERROR &&
           identity.kind == FileKind::directory;
}

bool isRegularFile(const std::string& name) {
    FileIdentity identity;
    return queryFileIdentity(name.c_str(), &identity) == NO_ERROR &&
           identity.kind == FileKind::regular;
}

// The board's own header and footer around the bulletin, byte for byte.
struct BulletinFrame {
    std::string header;
    std::string footer;
};

// A period asked for that reaches before the oldest call kept: said, so that
// a short list is not taken for a quiet board.
void notePeriodStart(const ViewerOptions& options, const std::optional<CallPeriod>& period,
                     const HistorySeen& history) {
    if (!options.selection.since || !period || *options.selection.since >= period->first) return;
    std::fprintf(stderr, "tallyback-stats: the calls kept begin %s; nothing older is %s\n",
                 minuteText(period->first).c_str(),
                 history.present ? ("in the history " + history.path).c_str()
                                 : "held (only the calls in the ring are kept; "
                                   "tallyback-stats --history-init keeps every call from now on)");
}

// The views that read a history themselves, straight from its bytes, as
// they count or list (call_feed.h), keeping only what they show.
bool readsAsItGoes(const ViewerOptions& options) {
    switch (options.view) {
    case StatsView::Terminal:
    case StatsView::Months:
    case StatsView::Years:
    case StatsView::Top:
    case StatsView::TopDays:
    case StatsView::TopMonths:
    case StatsView::Days:
    case StatsView::Hours:
    case StatsView::Nodes:
    case StatsView::Weekdays:
    case StatsView::Sessions:
    case StatsView::User:
    case StatsView::Html:
    case StatsView::Bulletin:
    case StatsView::Oneline: return true;
    default: return false;
    }
}

// The views whose newest calls are read from the history's end, as far as
// they need: they show nothing of the history as a whole (how many calls it
// holds), or, the web page with --last, take that from a reading of every
// call made before.
bool showsNewestOnly(const ViewerOptions& options) {
    switch (options.view) {
    case StatsView::Bulletin:
    case StatsView::Oneline: return true;
    case StatsView::Html:
    case StatsView::Top:
    case StatsView::Weekdays:
    case StatsView::Sessions:
    case StatsView::Days:
    case StatsView::Hours:
    case StatsView::Nodes: return options.last > 0;
    default: return false;
    }
}

std::string render(const ViewerOptions& options, const StatsFile& file, const BulletinFrame& frame,
                   const HistorySeen& history, HistoryStream* stream, bool historyAlone) {
    const std::vector<StoredCall>& calls = history.present ? history.calls : file.calls;
    if (!stream) {
        CallList all;
        for (const StoredCall& call : calls) all.push_back(&call);
        notePeriodStart(options, periodOf(all), history);
    }
    // How many of the newest calls a list shows: --last, or the view's own
    // number; and one reading of the clock for when the view is made.
    // The sysop's and test accounts are left out of every view that lists
    // or counts calls; the file's own day totals stay as they are.
    const int listed = options.last > 0 ? options.last : viewRow(options.view).defaultLast;
    const std::time_t madeAt = currentTime();
    ViewInput input{.file = file,
                    .calls = withoutHidden(selectCalls(calls, options.selection), options.filter),
                    .last = options.last,
                    .listed = listed,
                    .today = localDate(madeAt),
                    .madeAt = madeAt,
                    .rawText = options.raw,
                    .history = &history,
                    .stream = stream,
                    .historyAlone = historyAlone};
    // A counting view as data, or the top callers as a board screen.
    if (options.form == StatsView::Json) return dataJson(viewData(input, options));
    if (options.form == StatsView::Csv) return dataCsv(viewData(input, options), options.raw);
    if (options.form == StatsView::Bulletin)
        return frame.header + renderTopBulletin(input, options) + frame.footer;
    switch (options.view) {
    case StatsView::Terminal: return renderOverview(input);
    case StatsView::Json: return renderJson(input);
    case StatsView::Csv: return renderCsv(input);
    case StatsView::Bulletin: return frame.header + renderBulletin(input, options) + frame.footer;
    case StatsView::Hours: return renderHours(input);
    case StatsView::Days: return renderDays(input);
    case StatsView::Nodes: return renderNodes(input);
    case StatsView::Top: return renderTop(input, options.top, options.topBy);
    case StatsView::Oneline: return renderOneline(input);
    case StatsView::Html: return renderHtml(input, options, TALLYBACK_VERSION);
    case StatsView::Weekdays: return renderWeekdays(input);
    case StatsView::Sessions: return renderSessions(input);
    case StatsView::Check: return checkText(file);
    case StatsView::Months: return renderMonths(input);
    case StatsView::Years: return renderYears(input);
    case StatsView::User: return renderUser(input, options.user);
    case StatsView::TopDays: return renderTopDays(input, options.top, options.topBy);
    case StatsView::TopMonths: return renderTopMonths(input, options.top, options.topBy);
    case StatsView::Alert: return renderAlert(input, options.alerts);
    case StatsView::HistoryInit:
    case StatsView::Rebuild:
    case StatsView::Import: break;  // done before the file is read
    }
    return "";
}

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
    // A history alone (logs imported before the board's first run): its
    // calls are shown, with no ring and no day totals.
    const bool historyAlone = outcome == StatsReadOutcome::Missing &&
                              options.view != StatsView::Check &&
                              isRegularFile(historyPathFor(name));
    if (historyAlone) {
        file.name = name;
        file.verdict.state = StatsState::Sound;
    } else if (outcome != StatsReadOutcome::Read) {
        if (isDirectory(name)) error = "cannot open " + name + ": it is a directory";
        std::fprintf(stderr, "tallyback-stats: %s\n", error.c_str());
        return kExitFile;
    }
    const bool sound = file.verdict.state == StatsState::Sound;
    if (options.view != StatsView::Check && file.verdict.state == StatsState::Empty) {
        std::fprintf(stderr, "tallyback-stats: %s is %s\n", name.c_str(), kEmptyNote);
        return kExitFile;
    }
    if (options.view != StatsView::Check && !sound) {
        std::fprintf(stderr, "tallyback-stats: %s is damaged; nothing shown:\n%s", name.c_str(),
                     problemLines(file).c_str());
        return kExitFile;
    }
    BulletinFrame frame;
    if ((!options.header.empty() && !readBoardText(options.header, frame.header, error)) ||
        (!options.footer.empty() && !readBoardText(options.footer, frame.footer, error))) {
        std::fprintf(stderr, "tallyback-stats: %s\n", error.c_str());
        return kExitFile;
    }
    HistorySeen history;
    HistoryStream stream{.path = historyPathFor(name),
                         .selection = options.selection,
                         .filter = options.filter,
                         .seen = &history,
                         .kept = std::nullopt,
                         .fromEnd = showsNewestOnly(options)};
    const bool streamed = sound && readsAsItGoes(options);
    if (sound && options.view != StatsView::Check && !streamed)
        history = joinHistory(stream.path, file.calls);
    if (!history.note.empty()) std::fprintf(stderr, "tallyback-stats: %s\n", history.note.c_str());
    std::string out =
        render(options, file, frame, history, streamed ? &stream : nullptr, historyAlone);
    if (streamed) {
        // The notes of the history read as the view counted: said as they
        // are where the calls are read first.
        if (!history.note.empty())
            std::fprintf(stderr, "tallyback-stats: %s\n", history.note.c_str());
        notePeriodStart(options, stream.kept, history);
    }
    if (historyAlone) {
        if (!history.present) {
            std::fprintf(stderr, "tallyback-stats: no statistics file %s\n", name.c_str());
            return kExitFile;
        }
        std::fprintf(stderr,
                     "tallyback-stats: no statistics file %s yet, so no ring: the calls shown "
                     "are the history's alone\n",
                     name.c_str());
    }
    // --check judges the history beside the file too, when there is one.
    bool historySound = true;
    if (options.view == StatsView::Check) out += checkHistoryText(stream.path, &historySound);
    if (std::optional<int> failed = deliver(options, name, out)) return *failed;
    // --alert: a line for every rule that fires, and then status 1.
    if (options.view == StatsView::Alert && !out.empty()) return kExitAlert;
    return sound && historySound ? kExitDone : kExitFile;
}
