// The command line of tallyback-stats.
#pragma once

#include <string>
#include <vector>

#include "viewer/alert_rules.h"
#include "viewer/call_select.h"
#include "viewer/view_catalogue.h"

// What --top ranks the callers by.
enum class TopBy { Calls, Downloads, Uploads, Bytes, Messages, Time };

struct ViewerOptions {
    StatsView view = StatsView::Terminal;
    int last = 0;  // --last N; 0 when not given
    int top = 0;   // N of --top N, --top-days N, --top-months N
    // The form a counting view is written in: Json or Csv (--json, --csv:
    // its rows as data), Bulletin (--bulletin --top: a board screen), or
    // Terminal, the view's own text.
    StatsView form = StatsView::Terminal;
    bool byStart = false;           // --by-start: the bulletin's callers by start time
    bool onNow = false;             // --online with --html or --bulletin: its section joins them
    CallSelection selection;        // --since, --until
    std::string output;             // --output FILE; empty: standard output
    CallerFilter filter;            // --hide-list, --hide-user, --include-mail
    bool color = false;             // --color
    std::string title;              // --title TEXT; empty: the page's own
    std::string path;               // empty: the file tallyback uses in the working directory
    bool raw = false;               // --raw: CSV keeps caller-typed control bytes
    bool compact = false;           // --compact: the bulletin one line per caller
    std::string header;             // --header FILE: the bulletin's first lines, as written
    std::string footer;             // --footer FILE: its last lines
    bool hidePlace = false;         // --hide-place: the web page without locations
    TopBy topBy = TopBy::Calls;     // --by
    std::string user;               // --user NAME
    std::vector<AlertRule> alerts;  // --alert RULES, every one given
    std::string rebuildTo;          // --rebuild FILE
    std::vector<std::string> logs;  // --import LOG...
    int importNode = 0;             // --node N for every log; 0: from each log's name
    bool importForced = false;      // --force: a log whose sessions another node holds goes in
    bool watch = false;             // --watch: drawn again at every change of the board's files
    bool help = false;
    bool version = false;
};

// Reads the arguments after the program name with getopt_long: at most one
// view, its options, --output, --help, --version, and at most one file name.
// An option that the chosen view has no use for is a usage error, as is a
// number out of its range.  False with error set on a usage error.
bool parseViewerOptions(const std::vector<std::string>& args, ViewerOptions& options,
                        std::string& error);
