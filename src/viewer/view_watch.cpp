#include "viewer/view_watch.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "callerlog/board_config.h"
#include "history/history_paths.h"
#include "platform/change_watch.h"
#include "platform/host.h"
#include "platform/terminal_screen.h"
#include "viewer/board_nodes.h"
#include "viewer/call_text.h"
#include "viewer/view_make.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long the files must be still before a change is drawn, and the
// longest a burst waits for that: at most a few drawings a second.
constexpr int kStillMs = 150;
constexpr auto kLongestBurst = std::chrono::milliseconds(600);
// How often the stamps are compared when nothing is reported, and a file
// held by a node's update is read again.
constexpr int kLookMs = 1000;
constexpr int kHeldAgainMs = 250;

// The terminal's sequences: the alternate screen entered and left, the
// cursor hidden and shown, attributes reset, home, and clearing to the end
// of the line and of the screen.
constexpr const char* kEnter = "\x1b[?1049h\x1b[?25l";
constexpr const char* kLeave = "\x1b[0m\x1b[?25h\x1b[?1049l";
constexpr const char* kHome = "\x1b[H";
constexpr const char* kClearLine = "\x1b[K";
constexpr const char* kClearBelow = "\x1b[J";

// The columns a line of UTF-8 takes: one a character.
std::size_t columnsOf(const std::string& line) {
    std::size_t n = 0;
    for (unsigned char c : line) n += (c & 0xC0) != 0x80;
    return n;
}

// The line cut to columns, never within a character.
std::string cutTo(const std::string& line, std::size_t columns) {
    std::size_t n = 0;
    for (std::size_t at = 0; at < line.size(); ++at) {
        if ((static_cast<unsigned char>(line[at]) & 0xC0) == 0x80) continue;
        if (n++ == columns) return line.substr(0, at);
    }
    return line;
}

// One drawing over the last: each line written over the one on the screen
// and the rest of it cleared, never past the last row (which would scroll
// the screen), then everything below cleared.
std::string drawing(const std::string& text, int rows, int columns) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    const auto rowCount = static_cast<std::size_t>(rows);
    if (lines.size() > rowCount) {
        lines.resize(rowCount);
        lines.back() = "(more below: a taller window shows it)";
    }
    std::string out = kHome;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += "\r\n";
        const std::string line = cutTo(lines[i], static_cast<std::size_t>(columns));
        out += line;
        // A line that fills the row leaves the cursor past its end, where
        // clearing would take its last character.
        if (columnsOf(line) < static_cast<std::size_t>(columns)) out += kClearLine;
    }
    return out + kClearBelow;
}

std::string clockText() {
    std::tm local{};
    if (!toLocalTime(currentTime(), &local)) return "?";
    return formatText("%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
}

struct WatchState {
    const ViewerOptions& options;
    const std::string& statsName;
    bool terminal = false;
    std::vector<StoredCall> ringCalls;     // of the last making, for the nodes
    bool held = false;                     // the last making found the file held
    std::vector<std::string> heldChanges;  // and the changes it was to draw
};

// "callerlg.dat", "CALLER2 and callerlg.dat", "A, B and C".
std::string namesText(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text;
}

// Makes the view and draws it; false when standard output cannot be
// written.  A file held by a node's update leaves the drawing as it is.
bool drawView(WatchState& state, const std::vector<std::string>& changed) {
    ViewNotes notes{.sayNow = !state.terminal, .kept = ""};
    ViewMade made = makeView(state.options, state.statsName, false, notes);
    state.held = made.held;
    state.heldChanges = made.held ? changed : std::vector<std::string>{};
    if (made.held) return true;
    if (made.shown) state.ringCalls = made.ringCalls;
    if (!state.terminal) return !made.shown || writeStandardOutput(made.out);
    std::string text = "tallyback-stats --watch: drawn " + clockText();
    if (!changed.empty()) text += " after a change to " + namesText(changed);
    text += "; Ctrl-C ends\n\n";
    text += made.shown ? made.out : "";
    text += notes.kept;
    if (!made.shown) text += "(drawn again when the file changes)\n";
    int rows = INT_MAX, columns = INT_MAX;
    terminalSize(rows, columns);
    return writeStandardOutput(drawing(text, rows, columns));
}

// Waits out a burst: until the files have been still kStillMs, or the burst
// has lasted kLongestBurst, adding the files that changed meanwhile to
// changed.  False when the sysop stopped meanwhile.
bool waitForStill(ChangeWatch& watch, std::vector<std::string>& changed) {
    const Clock::time_point start = Clock::now();
    for (;;) {
        WatchWake wake = waitForChange(watch, kStillMs, changed);
        if (wake == WatchWake::stopped) return false;
        if (wake == WatchWake::quiet || Clock::now() - start >= kLongestBurst) return true;
    }
}

// Watches now in place of before; the files of now that before lacks and
// that exist, which are drawn as a change.
std::vector<std::string> newFilesOf(ChangeWatch& watch, const std::vector<std::string>& before,
                                    const std::vector<std::string>& now) {
    watchFiles(watch, now);
    std::vector<std::string> added;
    for (const WatchedFile& file : watch.files)
        if (file.stamp.present &&
            std::find(before.begin(), before.end(), file.name) == before.end())
            added.push_back(file.name);
    return added;
}

}  // namespace

std::vector<std::string> watchedBoardFiles(const std::string& statsName,
                                           const std::vector<StoredCall>& calls) {
    std::vector<std::string> files{statsName, historyPathFor(statsName)};
    const char* boardConfig = std::getenv("PCBDAT");
    if (boardConfig == nullptr || boardConfig[0] == '\0') return files;
    files.push_back(boardConfig);
    BoardConfig config;
    if (!readBoardConfigFile(boardConfig, config) || config.callerLogBase.empty()) return files;
    for (std::int16_t node : boardNodes(calls, config))
        files.push_back(callerLogOfNode(config, node));
    return files;
}

int watchView(const ViewerOptions& options, const std::string& statsName) {
    ChangeWatch watch;
    if (!catchStopSignals(watch)) {
        std::fprintf(stderr, "tallyback-stats: --watch cannot catch Ctrl-C on this system\n");
        return 1;
    }
    WatchState state{options, statsName, standardOutputIsTerminal(), {}, false, {}};
    TerminalModes modes;
    useConsoleCodePage(65001);
    if (state.terminal) {
        takeTerminal(modes);
        writeStandardOutput(kEnter);
    }
    std::vector<std::string> files = watchedBoardFiles(statsName, state.ringCalls);
    watchFiles(watch, files);
    bool written = drawView(state, {});
    while (written) {
        // A node seen for the first time (a new caller log, a call from a
        // new node) brings its log into the watch.
        std::vector<std::string> changed;
        std::vector<std::string> now = watchedBoardFiles(statsName, state.ringCalls);
        if (now != files) {
            changed = newFilesOf(watch, files, now);
            files = now;
            if (!changed.empty()) {
                written = drawView(state, changed);
                continue;
            }
        }
        WatchWake wake = waitForChange(watch, state.held ? kHeldAgainMs : kLookMs, changed);
        if (wake == WatchWake::stopped) break;
        if (wake == WatchWake::changed && !waitForStill(watch, changed)) break;
        if (wake == WatchWake::quiet && !state.held) continue;
        // A change met while the file was held is drawn with the next.
        for (const std::string& name : state.heldChanges) noteChanged(changed, name);
        written = drawView(state, changed);
    }
    closeChangeWatch(watch);
    if (state.terminal) {
        writeStandardOutput(kLeave);
        restoreTerminal(modes);
    }
    if (!written) {
        std::fprintf(stderr, "tallyback-stats: cannot write the output\n");
        return 1;
    }
    return 0;
}
