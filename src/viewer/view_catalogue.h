// The catalogue of views: one row a view, in the order --help lists them.
// The command line's options, the --help text, which options go with which
// view and render()'s dispatch all come from it.
#pragma once

#include <getopt.h>

#include <string>

// The views of tallyback-stats, one a row of kViewRows.
enum class StatsView {
    Terminal,  // the default: ring, day totals, best days, last calls
    Json,
    Csv,
    Bulletin,
    Check,
    Hours,
    Days,
    Nodes,
    Top,
    Oneline,
    Html,
    Weekdays,
    Sessions,
    Months,       // calls and transfers per month
    Years,        // and per year
    User,         // --user NAME: one caller's calls and totals
    HistoryInit,  // --history-init: an empty history beside the statistics file
    Rebuild,      // --rebuild FILE: a statistics file made from the history
    Import,       // --import LOG...: old caller logs into the history
    TopDays,      // --top-days N: the N best days of the calls chosen
    TopMonths,    // --top-months N: and months
    Alert,        // --alert RULES: a line for each rule that fires, for cron
    Online,       // --online: who is on each node now
};

// What a view lists.  A view that lists calls takes --last, --since, --until
// and the --hide- options; one that lists callers also --include-mail.
enum class ViewLists { Nothing, Calls, Callers };

// Where --help names a view or an option.
enum class UsageSection { None, Views, History, Calls, OneView, General };

// The options that go with some views only; a view's row names those it takes.
enum ViewOptionGroup : unsigned {
    kGroupSelection = 1u << 0,    // --last, --since, --until: every view that lists calls
    kGroupHide = 1u << 1,         // --hide-list, --hide-user: likewise
    kGroupRaw = 1u << 2,          // --raw
    kGroupIncludeMail = 1u << 3,  // --include-mail: every view that lists callers
    kGroupBoardLook = 1u << 4,    // --color, --compact, --header, --footer
    kGroupPageLook = 1u << 5,     // --title, --hide-place
    kGroupOutput = 1u << 6,       // --output: every view but those writing their own file
    kGroupNode = 1u << 7,         // --node
    kGroupBy = 1u << 8,           // --by
    kGroupOrder = 1u << 9,        // --by-start
    kGroupAsData = 1u << 10,      // not an option: the view's rows with --json or --csv
    kGroupAsBulletin = 1u << 11,  // not an option: a board screen with --bulletin
    kGroupOnNow = 1u << 12,       // not an option: --online adds its section
    kGroupWatch = 1u << 13,       // --watch: the terminal's views, drawn again at every change
    kGroupLast = kGroupWatch,
};

struct ViewRow {
    // The row's key, and the renderer: render() switches on it once.
    StatsView view;
    const char* option;    // the long option; null for the overview, chosen by none
    char shortOption;      // or 0
    int hasArg;            // getopt's no_argument or required_argument
    const char* argument;  // as --help names it; null: none
    const char* help;      // --help's words; a '\n' starts a line below
    UsageSection section;
    ViewLists lists;
    int defaultLast;     // how many of the newest calls it shows without --last; 0: all
    unsigned takes;      // the groups of its own options (beyond those of what it lists)
    bool writesOwnFile;  // works on the history before the file is read; no --output
};

inline constexpr ViewRow kViewRows[] = {
    {StatsView::Terminal, nullptr, 0, no_argument, nullptr, nullptr, UsageSection::None,
     ViewLists::Calls, 10, kGroupWatch, false},
    {StatsView::Json, "json", 'j', no_argument, nullptr, "every block and the stored calls as JSON",
     UsageSection::Views, ViewLists::Calls, 0, 0, false},
    {StatsView::Csv, "csv", 'c', no_argument, nullptr, "the stored calls as CSV, oldest first",
     UsageSection::Views, ViewLists::Calls, 0, kGroupRaw, false},
    {StatsView::Bulletin, "bulletin", 0, no_argument, nullptr,
     "a last-callers screen for the board (CP437, CR LF)", UsageSection::Views, ViewLists::Callers,
     10, kGroupBoardLook | kGroupOrder | kGroupOnNow, false},
    {StatsView::Hours, "hours", 0, no_argument, nullptr,
     "calls by hour of the day, callers and mail apart", UsageSection::Views, ViewLists::Calls, 0,
     kGroupAsData | kGroupWatch, false},
    {StatsView::Days, "days", 0, no_argument, nullptr, "calls and transfers per day",
     UsageSection::Views, ViewLists::Calls, 0, kGroupAsData | kGroupWatch, false},
    {StatsView::Nodes, "nodes", 0, no_argument, nullptr, "calls and transfers per node",
     UsageSection::Views, ViewLists::Calls, 0, kGroupAsData | kGroupWatch, false},
    {StatsView::Top, "top", 0, required_argument, "N",
     "the N callers with the most calls (or --by)", UsageSection::Views, ViewLists::Calls, 0,
     kGroupBy | kGroupAsData | kGroupAsBulletin | kGroupWatch, false},
    {StatsView::TopDays, "top-days", 0, required_argument, "N",
     "the N days with the most calls (or --by)", UsageSection::Views, ViewLists::Calls, 0,
     kGroupBy | kGroupAsData | kGroupWatch, false},
    {StatsView::TopMonths, "top-months", 0, required_argument, "N",
     "the N months with the most calls (or --by)", UsageSection::Views, ViewLists::Calls, 0,
     kGroupBy | kGroupAsData | kGroupWatch, false},
    {StatsView::Oneline, "oneline", 0, no_argument, nullptr,
     "today so far on one line, for scripts", UsageSection::Views, ViewLists::Nothing, 0,
     kGroupWatch, false},
    {StatsView::Html, "html", 0, no_argument, nullptr,
     "a web page of the statistics (one self-contained file)", UsageSection::Views,
     ViewLists::Callers, 20, kGroupPageLook | kGroupOnNow, false},
    {StatsView::Weekdays, "weekdays", 0, no_argument, nullptr,
     "calls and time online by day of the week", UsageSection::Views, ViewLists::Calls, 0,
     kGroupAsData | kGroupWatch, false},
    {StatsView::Sessions, "sessions", 0, no_argument, nullptr,
     "new users, carrier losses and connect rates per day", UsageSection::Views, ViewLists::Calls,
     0, kGroupAsData | kGroupWatch, false},
    {StatsView::Online, "online", 0, no_argument, nullptr,
     "who is on each node now, since when, and the free\nnodes (needs PCBDAT; with --html or "
     "--bulletin: a\nsection of the page or the bulletin)",
     UsageSection::Views, ViewLists::Nothing, 0, kGroupHide | kGroupAsData | kGroupWatch, false},
    {StatsView::Check, "check", 0, no_argument, nullptr,
     "check the file; exit status 0 when sound, 1 when not", UsageSection::Views,
     ViewLists::Nothing, 0, 0, false},
    {StatsView::Alert, "alert", 0, required_argument, "RULES",
     "a line for each rule that fires, exit status 1 when\none does: quiet=6h, carrier=20%, "
     "history,\nnode=3:2d (commas between; may be given again)",
     UsageSection::Views, ViewLists::Nothing, 0, 0, false},
    {StatsView::Months, "months", 0, no_argument, nullptr, "calls and transfers per month",
     UsageSection::Views, ViewLists::Calls, 0, kGroupAsData | kGroupWatch, false},
    {StatsView::Years, "years", 0, no_argument, nullptr, "calls and transfers per year",
     UsageSection::Views, ViewLists::Calls, 0, kGroupAsData | kGroupWatch, false},
    {StatsView::User, "user", 0, required_argument, "NAME",
     "one caller's calls and totals (letter case ignored)", UsageSection::Views, ViewLists::Calls,
     0, kGroupWatch, false},
    {StatsView::HistoryInit, "history-init", 0, no_argument, nullptr,
     "make an empty history; every run then adds its call", UsageSection::History,
     ViewLists::Nothing, 0, 0, true},
    {StatsView::Rebuild, "rebuild", 0, required_argument, "FILE",
     "write a new statistics file FILE from the history", UsageSection::History, ViewLists::Nothing,
     0, 0, true},
    {StatsView::Import, "import", 0, no_argument, "LOG...",
     "add the sessions of old caller logs to the history", UsageSection::History,
     ViewLists::Nothing, 0, kGroupNode, true},
};

// The row of a view.
const ViewRow& viewRow(StatsView view);

// Whether a view takes the options of a group.
bool viewTakes(const ViewRow& row, ViewOptionGroup group);

// How a view is named in messages: its option, or "the overview".
std::string viewName(StatsView view);
