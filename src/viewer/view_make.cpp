#include "viewer/view_make.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <vector>

#include "history/history_paths.h"
#include "history/history_tools.h"
#include "platform/file_identity.h"
#include "platform/host.h"
#include "platform/output_file.h"
#include "stats/stats_check.h"
#include "stats/stats_read.h"
#include "tallyback_version.h"
#include "viewer/board_text.h"
#include "viewer/call_text.h"
#include "viewer/cp437.h"
#include "viewer/date_text.h"
#include "viewer/guarded_files.h"
#include "viewer/view_alert.h"
#include "viewer/view_bulletin.h"
#include "viewer/view_counts.h"
#include "viewer/view_data.h"
#include "viewer/view_export.h"
#include "viewer/view_html.h"
#include "viewer/view_input.h"
#include "viewer/view_online.h"
#include "viewer/view_periods.h"
#include "viewer/view_terminal.h"
#include "viewer/view_top_bulletin.h"
#include "viewer/view_top_days.h"

namespace {

constexpr int kExitDone = 0;
constexpr int kExitFile = 1;
constexpr int kExitAlert = 1;  // --alert: a rule fired
constexpr int kExitUsage = 2;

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
                     const HistorySeen& history, ViewNotes& notes) {
    if (!options.selection.since || !period || *options.selection.since >= period->first) return;
    noteLine(notes, "tallyback-stats: the calls kept begin " + minuteText(period->first) +
                        "; nothing older is " +
                        (history.present ? "in the history " + history.path
                                         : std::string("held (only the calls in the ring are "
                                                       "kept; tallyback-stats --history-init "
                                                       "keeps every call from now on)")) +
                        "\n");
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

// The on-now lines a bulletin ends with (--bulletin --online), before its footer.
std::string onNowLines(const ViewInput& input, const ViewerOptions& options) {
    return options.onNow ? onNowBulletin(input, options.filter, options.color) : std::string();
}

// --json and --csv of the calls themselves: written as they are made
// (view_export.h), from the history read as they are.
bool exportsAsItWrites(const ViewerOptions& options) {
    return options.form == StatsView::Terminal &&
           (options.view == StatsView::Json || options.view == StatsView::Csv);
}

ViewInput viewInput(const ViewerOptions& options, const StatsFile& file, const HistorySeen& history,
                    HistoryStream* stream, bool historyAlone, const BoardNow* online,
                    ViewNotes& notes) {
    const std::vector<StoredCall>& calls = history.present ? history.calls : file.calls;
    if (!stream) {
        CallList all;
        for (const StoredCall& call : calls) all.push_back(&call);
        notePeriodStart(options, periodOf(all), history, notes);
    }
    // How many of the newest calls a list shows: --last, or the view's own
    // number; and one reading of the clock for when the view is made.
    // The sysop's and test accounts are left out of every view that lists
    // or counts calls; the file's own day totals stay as they are.
    const int listed = options.last > 0 ? options.last : viewRow(options.view).defaultLast;
    const std::time_t madeAt = currentTime();
    return ViewInput{.file = file,
                     .calls = withoutHidden(selectCalls(calls, options.selection), options.filter),
                     .last = options.last,
                     .listed = listed,
                     .today = localDate(madeAt),
                     .madeAt = madeAt,
                     .rawText = options.raw,
                     .history = &history,
                     .stream = stream,
                     .historyAlone = historyAlone,
                     .online = online};
}

std::string render(const ViewerOptions& options, const StatsFile& file, const BulletinFrame& frame,
                   const ViewInput& input) {
    // A counting view as data, or the top callers as a board screen.
    if (options.form == StatsView::Json) return dataJson(viewData(input, options));
    if (options.form == StatsView::Csv) return dataCsv(viewData(input, options), options.raw);
    if (options.form == StatsView::Bulletin)
        return frame.header + renderTopBulletin(input, options) + onNowLines(input, options) +
               frame.footer;
    switch (options.view) {
    case StatsView::Terminal: return renderOverview(input);
    case StatsView::Json: return renderJson(input);
    case StatsView::Csv: return renderCsv(input);
    case StatsView::Bulletin:
        return frame.header + renderBulletin(input, options) + onNowLines(input, options) +
               frame.footer;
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
    case StatsView::Online: return renderOnline(input, options.filter);
    case StatsView::HistoryInit:
    case StatsView::Rebuild:
    case StatsView::Import: break;  // done before the file is read
    }
    return "";
}

// The export on standard output.  The history is held against the nodes'
// appends while it is read, and an export is written as it is read; a
// reader that takes the bytes at its own pace (a pager, a pipe to a script
// that waits) would hold it as long, and every node's run meanwhile would
// leave its call to a later one, which finds it only while the ring still
// holds it.  So there the export goes to a spool file first, the history is
// let go, and the spool is then copied out.  Where no spool can be written
// (no temporary directory, a full disk) nothing has reached the reader
// yet, and the export is written straight through instead.
ExportEnd writeSpooledWhereReadersWait(const ViewInput& input, ExportForm form) {
    const auto straight = [](std::string_view piece) { return writeStandardOutput(piece); };
    std::FILE* spool = standardOutputMayWait() ? openSpoolFile() : nullptr;
    if (spool == nullptr) return writeExport(input, form, straight);
    bool spooled = true;
    ExportEnd end = writeExport(input, form, [&](std::string_view piece) {
        spooled = std::fwrite(piece.data(), 1, piece.size(), spool) == piece.size();
        return spooled;
    });
    spooled = spooled && std::fflush(spool) == 0 && std::fseek(spool, 0, SEEK_SET) == 0;
    if (!spooled) {
        std::fclose(spool);
        return writeExport(input, form, straight);
    }
    std::vector<char> piece(64 * 1024);
    for (;;) {
        const std::size_t got = std::fread(piece.data(), 1, piece.size(), spool);
        if (got > 0 && !writeStandardOutput(std::string_view(piece.data(), got))) {
            end = ExportEnd::writeFailed;
            break;
        }
        if (got < piece.size()) {
            if (std::ferror(spool)) end = ExportEnd::writeFailed;
            break;
        }
    }
    std::fclose(spool);
    return end;
}

// An export written as it is made, on standard output or in place of the
// --output file as a view is put there.  What it has to say goes in said,
// for after the notes of the history read meanwhile.  The exit status when
// it fails.
std::optional<int> deliverExport(const ViewerOptions& options, const std::string& statsName,
                                 const ViewInput& input, std::string& said) {
    const ExportForm form = options.view == StatsView::Json ? ExportForm::json : ExportForm::csv;
    const std::string cutShort = "the history " + input.stream->path +
                                 " could not be read to its end, after some of the calls were "
                                 "written";
    ExportEnd end = ExportEnd::made;
    if (!options.output.empty()) {
        OutputResult result = writeOutputMade(
            options.output,
            [&](const OutputPut& put) {
                end = writeExport(input, form, put);
                return end == ExportEnd::made;
            },
            boardFiles(statsName));
        if (!result.note.empty()) said += "tallyback-stats: " + result.note + "\n";
        if (result.verdict == OutputVerdict::written || end == ExportEnd::nothing)
            return std::nullopt;
        // A device or a FIFO has had the pieces as they came (no message):
        // said as for standard output.
        if (end == ExportEnd::cutShort)
            result.message = result.message.empty()
                                 ? cutShort
                                 : "cannot write " + options.output + ": " + cutShort + "; " +
                                       options.output + " is left as it was";
        said += "tallyback-stats: " + result.message + "\n";
        return result.verdict == OutputVerdict::refused ? kExitUsage : kExitFile;
    }
    useConsoleCodePage(65001);
    end = writeSpooledWhereReadersWait(input, form);
    if (end == ExportEnd::writeFailed) said += "tallyback-stats: cannot write the output\n";
    if (end == ExportEnd::cutShort) said += "tallyback-stats: " + cutShort + "\n";
    if (end == ExportEnd::writeFailed || end == ExportEnd::cutShort) return kExitFile;
    return std::nullopt;
}

ViewMade notShown(ViewNotes& notes, const std::string& line, bool held = false) {
    noteLine(notes, "tallyback-stats: " + line);
    ViewMade made;
    made.held = held;
    made.status = kExitFile;
    return made;
}

}  // namespace

void noteLine(ViewNotes& notes, const std::string& line) {
    if (!notes.sayNow) {
        notes.kept += line;
        return;
    }
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

ViewMade makeView(const ViewerOptions& options, const std::string& name, bool waitWhileHeld,
                  ViewNotes& notes) {
    // One attempt, then, while a node's update holds the file, up to 10
    // seconds more, said once.
    StatsFile file;
    std::string error;
    StatsReadOutcome outcome = readStatsFile(name, StatsWait{}, file, error);
    if (outcome == StatsReadOutcome::Busy && waitWhileHeld) {
        noteLine(notes, "tallyback-stats: " + name +
                            " is held by a node's update; waiting up to 10 seconds\n");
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
        return notShown(notes, error + "\n", outcome == StatsReadOutcome::Busy);
    }
    const bool sound = file.verdict.state == StatsState::Sound;
    if (options.view != StatsView::Check && file.verdict.state == StatsState::Empty)
        return notShown(notes, name + " is " + kEmptyNote + "\n");
    if (options.view != StatsView::Check && !sound)
        return notShown(notes, name + " is damaged; nothing shown:\n" + problemLines(file));
    BulletinFrame frame;
    if ((!options.header.empty() && !readBoardText(options.header, frame.header, error)) ||
        (!options.footer.empty() && !readBoardText(options.footer, frame.footer, error)))
        return notShown(notes, error + "\n");
    HistorySeen history;
    HistoryStream stream{.path = historyPathFor(name),
                         .selection = options.selection,
                         .filter = options.filter,
                         .seen = &history,
                         .kept = std::nullopt,
                         .fromEnd = showsNewestOnly(options)};
    const bool exported = sound && exportsAsItWrites(options);
    const bool streamed = sound && (readsAsItGoes(options) || exported);
    if (sound && options.view != StatsView::Check && !streamed)
        history = joinHistory(stream.path, file.calls);
    if (!history.note.empty()) noteLine(notes, "tallyback-stats: " + history.note + "\n");
    // --online and the sections it adds: every node's caller log read once,
    // before the view is made.
    BoardNow board;
    const bool online = options.view == StatsView::Online || options.onNow;
    if (online) {
        board = readBoardNow(history.present ? history.calls : file.calls);
        if (!board.configured)
            return notShown(notes, "No board configuration (" + board.why +
                                       "): the caller logs cannot be found; set PCBDAT to the "
                                       "board configuration, as the runs have it, to see who is "
                                       "on\n");
    }
    ViewMade made;
    made.ringCalls = file.calls;
    const ViewInput input = viewInput(options, file, history, streamed ? &stream : nullptr,
                                      historyAlone, online ? &board : nullptr, notes);
    std::string said;
    std::optional<int> exportFailed;
    if (exported) {
        exportFailed = deliverExport(options, name, input, said);
        made.delivered = true;
    } else {
        made.out = render(options, file, frame, input);
    }
    if (streamed) {
        // The notes of the history read as the view counted: said as they
        // are where the calls are read first.
        if (!history.note.empty()) noteLine(notes, "tallyback-stats: " + history.note + "\n");
        notePeriodStart(options, stream.kept, history, notes);
    }
    if (historyAlone) {
        if (!history.present) return notShown(notes, "no statistics file " + name + "\n");
        noteLine(notes, "tallyback-stats: no statistics file " + name +
                            " yet, so no ring: the calls shown are the history's alone\n");
    }
    if (exported) {
        noteLine(notes, said);
        if (exportFailed) {
            made.status = *exportFailed;
            return made;
        }
    }
    // --check judges the history beside the file too, when there is one.
    bool historySound = true;
    if (options.view == StatsView::Check) made.out += checkHistoryText(stream.path, &historySound);
    made.shown = true;
    // --alert: a line for every rule that fires, and then status 1.
    if (options.view == StatsView::Alert && !made.out.empty())
        made.status = kExitAlert;
    else
        made.status = sound && historySound ? kExitDone : kExitFile;
    return made;
}
