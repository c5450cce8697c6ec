// The options of tallyback-stats that choose no view, one row each: with
// the catalogue of views (view_catalogue.h) they make the command line's
// table, the --help text and the checks of which option goes with which
// view.
#pragma once

#include <getopt.h>

#include "viewer/view_catalogue.h"

// Names an option in code, apart from its spelling on the command line. Each key has exactly one
// row in kOptionRows, in the same order; a new option needs both.
enum class OptionKey {
    Node,
    Force,
    By,
    Last,
    Since,
    Until,
    HideList,
    HideUser,
    IncludeMail,
    Color,
    Compact,
    ByStart,
    Header,
    Footer,
    Title,
    HidePlace,
    Raw,
    Output,
    Watch,
    Help,
    Version,
};

// What one option needs for parsing, for the help text and for the check against the chosen view,
// kept together so that the three cannot drift apart.
struct OptionRow {
    OptionKey key;
    const char* option;
    // Zero for an option with a long form only; otherwise the letter, as 'n' for --last.
    char shortOption;
    // One of the constants of getopt.h; the rows use required_argument and no_argument.
    int hasArg;
    // The value's name in the help, as "N" or "FILE"; null exactly in the rows with no_argument.
    const char* argument;
    // A line feed marks where the help text breaks, so a long text must be broken by hand. String
    // literals standing side by side are joined without a break.
    const char* help;
    // Where the help lists the option, which is separate from its group: --color and --raw share
    // the section OneView but belong to different groups.
    UsageSection section;
    unsigned group;  // the ViewOptionGroup it belongs to; 0: goes with every view
};

// Rows of one section stand together, in the order History, Calls, OneView, General. Options that
// suit the same views share a group: --last, --since and --until all carry kGroupSelection,
// whereas --help and --version carry 0. Some help texts repeat facts kept elsewhere, such as the
// 10 calls named under --last, whose working value is the view's defaultLast; a change there needs
// the words here changed too. Being inline, the table is one object however many sources include
// it.
inline constexpr OptionRow kOptionRows[] = {
    {OptionKey::Node, "node", 0, required_argument, "N",
     "the node of every LOG (default: from its name, CALLER3\nis node 3)", UsageSection::History,
     kGroupNode},
    {OptionKey::Force, "force", 0, no_argument, nullptr,
     "import a LOG even where its sessions match another\nnode's (the same start, end and place in "
     "the log)",
     UsageSection::History, kGroupNode},
    {OptionKey::By, "by", 0, required_argument, "WHAT",
     "what --top, --top-days and --top-months rank by:\ncalls, downloads, uploads, bytes, messages "
     "or time",
     UsageSection::History, kGroupBy},
    {OptionKey::Last, "last", 'n', required_argument, "N",
     "the newest N calls (the overview and bulletin show 10)", UsageSection::Calls,
     kGroupSelection},
    {OptionKey::Since, "since", 0, required_argument, "WHEN",
     "calls that started from WHEN on (2026-12-25 or\n2026-12-25 23:48)", UsageSection::Calls,
     kGroupSelection},
    {OptionKey::Until, "until", 0, required_argument, "WHEN",
     "calls that started up to WHEN (a date: its whole day)", UsageSection::Calls, kGroupSelection},
    {OptionKey::HideList, "hide-list", 0, required_argument, "N",
     "leave out users tagged by no-show list N (0-9; may\nbe given again, or as 2,3)",
     UsageSection::Calls, kGroupHide},
    {OptionKey::HideUser, "hide-user", 0, required_argument, "NAME",
     "leave out this user (letter case ignored; may be\ngiven again)", UsageSection::Calls,
     kGroupHide},
    {OptionKey::IncludeMail, "include-mail", 0, no_argument, nullptr,
     "the bulletin and the web page list mail sessions too", UsageSection::OneView,
     kGroupIncludeMail},
    {OptionKey::Color, "color", 0, no_argument, nullptr,
     "the bulletin with the board's @X colour codes", UsageSection::OneView, kGroupBoardLook},
    {OptionKey::Compact, "compact", 0, no_argument, nullptr,
     "the bulletin one line per caller (80x24 for 10 callers)", UsageSection::OneView,
     kGroupBoardLook},
    {OptionKey::ByStart, "by-start", 0, no_argument, nullptr,
     "the bulletin's callers by the start of their calls,\nnewest first (default: by their end)",
     UsageSection::OneView, kGroupOrder},
    {OptionKey::Header, "header", 0, required_argument, "FILE",
     "the board's own text before the bulletin, as written", UsageSection::OneView,
     kGroupBoardLook},
    {OptionKey::Footer, "footer", 0, required_argument, "FILE",
     "the board's own text after the bulletin, as written", UsageSection::OneView, kGroupBoardLook},
    {OptionKey::Title, "title", 0, required_argument, "TEXT", "the web page's title",
     UsageSection::OneView, kGroupPageLook},
    {OptionKey::HidePlace, "hide-place", 0, no_argument, nullptr,
     "the web page without the callers' locations", UsageSection::OneView, kGroupPageLook},
    {OptionKey::Raw, "raw", 0, no_argument, nullptr,
     "CSV with caller-typed control bytes kept (for scripts)", UsageSection::OneView, kGroupRaw},
    {OptionKey::Output, "output", 'o', required_argument, "FILE",
     "write the view to FILE, replacing it only when the\nwhole view is written",
     UsageSection::General, kGroupOutput},
    {OptionKey::Watch, "watch", 0, no_argument, nullptr,
     "draw the view again whenever the file, its history or\na caller log changes, until "
     "Ctrl-C (a view for\nthe terminal: the overview, a counting view, --user,\n--oneline)",
     UsageSection::General, kGroupWatch},
    {OptionKey::Help, "help", 'h', no_argument, nullptr, "show this help and exit",
     UsageSection::General, 0},
    {OptionKey::Version, "version", 'V', no_argument, nullptr, "show the version and exit",
     UsageSection::General, 0},
};
