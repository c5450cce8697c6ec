#include "viewer/viewer_options.h"

#include <getopt.h>

#include <bit>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/host.h"
#include "viewer/date_option.h"
#include "viewer/view_catalogue.h"

namespace {

// The options that choose no view.
enum class Opt {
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
    Help,
    Version,
};

struct OptionRow {
    Opt opt;
    const char* option;
    char shortOption;
    int hasArg;
    const char* argument;
    const char* help;
    UsageSection section;
    unsigned group;  // the ViewOptionGroup it belongs to; 0: goes with every view
};

constexpr OptionRow kOptionRows[] = {
    {Opt::Node, "node", 0, required_argument, "N",
     "the node of every LOG (default: from its name, CALLER3\nis node 3)", UsageSection::History,
     kGroupNode},
    {Opt::Force, "force", 0, no_argument, nullptr,
     "import a LOG even where its sessions match another\nnode's (the same start, end and place in "
     "the log)",
     UsageSection::History, kGroupNode},
    {Opt::By, "by", 0, required_argument, "WHAT",
     "what --top, --top-days and --top-months rank by:\ncalls, downloads, uploads, bytes, messages "
     "or time",
     UsageSection::History, kGroupBy},
    {Opt::Last, "last", 'n', required_argument, "N",
     "the newest N calls (the overview and bulletin show 10)", UsageSection::Calls,
     kGroupSelection},
    {Opt::Since, "since", 0, required_argument, "WHEN",
     "calls that started from WHEN on (2026-12-25 or\n2026-12-25 23:48)", UsageSection::Calls,
     kGroupSelection},
    {Opt::Until, "until", 0, required_argument, "WHEN",
     "calls that started up to WHEN (a date: its whole day)", UsageSection::Calls, kGroupSelection},
    {Opt::HideList, "hide-list", 0, required_argument, "N",
     "leave out users tagged by no-show list N (0-9; may\nbe given again, or as 2,3)",
     UsageSection::Calls, kGroupHide},
    {Opt::HideUser, "hide-user", 0, required_argument, "NAME",
     "leave out this user (letter case ignored; may be\ngiven again)", UsageSection::Calls,
     kGroupHide},
    {Opt::IncludeMail, "include-mail", 0, no_argument, nullptr,
     "the bulletin and the web page list mail sessions too", UsageSection::OneView,
     kGroupIncludeMail},
    {Opt::Color, "color", 0, no_argument, nullptr, "the bulletin with the board's @X colour codes",
     UsageSection::OneView, kGroupBoardLook},
    {Opt::Compact, "compact", 0, no_argument, nullptr,
     "the bulletin one line per caller (80x24 for 10 callers)", UsageSection::OneView,
     kGroupBoardLook},
    {Opt::ByStart, "by-start", 0, no_argument, nullptr,
     "the bulletin's callers by the start of their calls,\nnewest first (default: by their end)",
     UsageSection::OneView, kGroupOrder},
    {Opt::Header, "header", 0, required_argument, "FILE",
     "the board's own text before the bulletin, as written", UsageSection::OneView,
     kGroupBoardLook},
    {Opt::Footer, "footer", 0, required_argument, "FILE",
     "the board's own text after the bulletin, as written", UsageSection::OneView, kGroupBoardLook},
    {Opt::Title, "title", 0, required_argument, "TEXT", "the web page's title",
     UsageSection::OneView, kGroupPageLook},
    {Opt::HidePlace, "hide-place", 0, no_argument, nullptr,
     "the web page without the callers' locations", UsageSection::OneView, kGroupPageLook},
    {Opt::Raw, "raw", 0, no_argument, nullptr,
     "CSV with caller-typed control bytes kept (for scripts)", UsageSection::OneView, kGroupRaw},
    {Opt::Output, "output", 'o', required_argument, "FILE",
     "write the view to FILE, replacing it only when the\nwhole view is written",
     UsageSection::General, kGroupOutput},
    {Opt::Help, "help", 'h', no_argument, nullptr, "show this help and exit", UsageSection::General,
     0},
    {Opt::Version, "version", 'V', no_argument, nullptr, "show the version and exit",
     UsageSection::General, 0},
};

constexpr std::size_t kViewCount = sizeof kViewRows / sizeof kViewRows[0];
constexpr std::size_t kOptionCount = sizeof kOptionRows / sizeof kOptionRows[0];

// getopt's code of a row: its short option, or a number past the characters.
constexpr int kFirstViewCode = 256;
constexpr int kFirstOptionCode = kFirstViewCode + static_cast<int>(kViewCount);

int viewCode(std::size_t i) {
    return kViewRows[i].shortOption ? kViewRows[i].shortOption
                                    : kFirstViewCode + static_cast<int>(i);
}

int optionCode(std::size_t i) {
    return kOptionRows[i].shortOption ? kOptionRows[i].shortOption
                                      : kFirstOptionCode + static_cast<int>(i);
}

const ViewRow* viewOfCode(int code) {
    for (std::size_t i = 0; i < kViewCount; ++i)
        if (kViewRows[i].option && viewCode(i) == code) return &kViewRows[i];
    return nullptr;
}

const OptionRow* optionOfCode(int code) {
    for (std::size_t i = 0; i < kOptionCount; ++i)
        if (optionCode(i) == code) return &kOptionRows[i];
    return nullptr;
}

// getopt_long's table and short options, made once from the two tables.
struct GetoptTables {
    std::vector<option> longOptions;
    std::string shortOptions = ":";
};

const GetoptTables& getoptTables() {
    static const GetoptTables tables = [] {
        GetoptTables t;
        auto add = [&t](const char* name, char shortOption, int hasArg, int code) {
            t.longOptions.push_back({name, hasArg, nullptr, code});
            if (!shortOption) return;
            t.shortOptions += shortOption;
            if (hasArg == required_argument) t.shortOptions += ':';
        };
        for (std::size_t i = 0; i < kViewCount; ++i)
            if (kViewRows[i].option)
                add(kViewRows[i].option, kViewRows[i].shortOption, kViewRows[i].hasArg,
                    viewCode(i));
        for (std::size_t i = 0; i < kOptionCount; ++i)
            add(kOptionRows[i].option, kOptionRows[i].shortOption, kOptionRows[i].hasArg,
                optionCode(i));
        t.longOptions.push_back({nullptr, 0, nullptr, 0});
        return t;
    }();
    return tables;
}

std::string optionName(int code) {
    if (const ViewRow* view = viewOfCode(code)) return std::string("--") + view->option;
    if (const OptionRow* row = optionOfCode(code)) return std::string("--") + row->option;
    return std::string("-") + static_cast<char>(code);
}

// One option's lines of --help: the option, then its words from column 22
// (two spaces further on when the option reaches that far), each further
// line of them at column 22.
constexpr std::size_t kHelpColumn = 22;

void appendUsageLine(std::string& out, const char* name, char shortOption, const char* argument,
                     const char* help) {
    std::string left = shortOption ? std::string("  -") + shortOption + ", --" : "      --";
    left += name;
    if (argument) left += std::string(" ") + argument;
    left += left.size() < kHelpColumn ? std::string(kHelpColumn - left.size(), ' ') : "  ";
    out += left;
    for (const char* c = help; *c; ++c) {
        out += *c;
        if (*c == '\n') out += std::string(kHelpColumn, ' ');
    }
    out += '\n';
}

void appendUsageSection(std::string& out, UsageSection section) {
    for (const ViewRow& row : kViewRows)
        if (row.section == section)
            appendUsageLine(out, row.option, row.shortOption, row.argument, row.help);
    for (const OptionRow& row : kOptionRows)
        if (row.section == section)
            appendUsageLine(out, row.option, row.shortOption, row.argument, row.help);
}

std::string makeUsage() {
    std::string out =
        "Usage: tallyback-stats [OPTION]... [FILE]\n"
        "Show the statistics file that tallyback keeps (by default callerlog.dat or\n"
        "callerlg.dat in the working directory, chosen as tallyback chooses it).\n"
        "The file is only read.\n"
        "\n"
        "Views (at most one, or a pair below; without one, the overview):\n";
    appendUsageSection(out, UsageSection::Views);
    out += "With --json or --csv, a counting view writes its rows as data:";
    std::size_t column = out.size() - out.rfind('\n') - 1;
    for (const ViewRow& row : kViewRows) {
        if (!viewTakes(row, kGroupAsData)) continue;
        std::string name = std::string(" --") + row.option + ",";
        if (column + name.size() > 79) {
            out += "\n ";
            column = 1;
        }
        out += name;
        column += name.size();
    }
    out.pop_back();
    out += ".\n--bulletin --top N writes the top callers as a board screen.\n";
    out +=
        "\n"
        "The history (callhist.dat beside the statistics file) keeps every call;\n"
        "where it exists the views that list or count calls read it too:\n";
    appendUsageSection(out, UsageSection::History);
    out += "\nWhich calls (every view but --check and --oneline):\n";
    appendUsageSection(out, UsageSection::Calls);
    out += "\nOptions of one view:\n";
    appendUsageSection(out, UsageSection::OneView);
    out += "\n";
    appendUsageSection(out, UsageSection::General);
    out +=
        "\n"
        "Exit status: 0 done, 1 the file is missing, held, unreadable or damaged,\n"
        "or the output cannot be written, 2 usage error, or an output FILE that is\n"
        "one of the board's own files, a directory or a socket.\n";
    return out;
}

// A whole number from low to high; the error says which of the two it is not.
bool parseNumber(const std::string& text, const char* name, long low, long high, int& value,
                 std::string& error) {
    std::size_t at = text.size() > 1 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    bool digitsOnly = at < text.size();
    for (std::size_t i = at; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') digitsOnly = false;
    if (!digitsOnly) {
        error = std::string("option '") + name + "' needs a whole number, not '" + text + "'";
        return false;
    }
    errno = 0;
    long long n = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE || n < low || n > high) {
        error = std::string("option '") + name + "': " + text + " is out of range (" +
                std::to_string(low) + " to " + std::to_string(high) + ")";
        return false;
    }
    value = static_cast<int>(n);
    return true;
}

bool parseWhen(const std::string& text, const char* name, bool endOfDay,
               std::optional<CallMinute>& out, std::string& error) {
    out = parseIsoMinute(text, endOfDay);
    if (out) return true;
    error = std::string("option '") + name +
            "' needs a date (2026-12-25) or a date and time (2026-12-25 23:48), not '" + text + "'";
    return false;
}

bool parseHideList(const std::string& text, ViewerOptions& options, std::string& error) {
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = text.find(',', start);
        int list = 0;
        if (!parseNumber(text.substr(start, comma - start), "--hide-list", 0, 9, list, error))
            return false;
        options.filter.hideList[list] = true;
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

// An option's file name, never empty.
bool takeFileName(const std::string& value, const std::string& name, std::string& to,
                  std::string& error) {
    if (value.empty()) {
        error = "option '" + name + "' needs a file name";
        return false;
    }
    to = value;
    return true;
}

bool parseTopBy(const std::string& text, TopBy& by, std::string& error) {
    static const struct {
        const char* name;
        TopBy by;
    } kBys[] = {{"calls", TopBy::Calls},       {"downloads", TopBy::Downloads},
                {"uploads", TopBy::Uploads},   {"bytes", TopBy::Bytes},
                {"messages", TopBy::Messages}, {"time", TopBy::Time}};
    for (const auto& b : kBys)
        if (text == b.name) {
            by = b.by;
            return true;
        }
    error = "option '--by' needs calls, downloads, uploads, bytes, messages or time, not '" + text +
            "'";
    return false;
}

// A counting view given with --json, --csv or --bulletin: the view, in
// that form.  False where the two do not go together.
bool combineViews(ViewerOptions& options, StatsView next) {
    auto isForm = [](StatsView v) {
        return v == StatsView::Json || v == StatsView::Csv || v == StatsView::Bulletin;
    };
    if (options.form == next) return true;
    if (options.form != StatsView::Terminal) return false;
    StatsView form = isForm(next) ? next : options.view;
    StatsView view = isForm(next) ? options.view : next;
    if (isForm(view) || !isForm(form)) return false;
    const ViewOptionGroup takes = form == StatsView::Bulletin ? kGroupAsBulletin : kGroupAsData;
    if (!viewTakes(viewRow(view), takes)) return false;
    options.view = view;
    options.form = form;
    return true;
}

// The options the form of a view brings: the bulletin's look, CSV's --raw.
bool formTakes(const ViewerOptions& options, ViewOptionGroup group) {
    return (options.form == StatsView::Bulletin && group == kGroupBoardLook) ||
           (options.form == StatsView::Csv && group == kGroupRaw);
}

}  // namespace

const std::string& viewerUsage() {
    static const std::string usage = makeUsage();
    return usage;
}

bool parseViewerOptions(const std::vector<std::string>& args, ViewerOptions& options,
                        std::string& error) {
    options = ViewerOptions{};
    std::vector<std::string> words;
    words.push_back("tallyback-stats");
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(words.size());

    // The last option given of each group, for checking them against the view.
    constexpr int kGroups = std::countr_zero(static_cast<unsigned>(kGroupLast)) + 1;
    const char* given[kGroups] = {};
    bool viewGiven = false;
    const GetoptTables& tables = getoptTables();
#ifdef __GLIBC__
    optind = 0;  // start afresh, also when called a second time
#else
    optind = 1;
#endif
    opterr = 0;
    for (;;) {
        int code = getopt_long(argc, argv.data(), tables.shortOptions.c_str(),
                               tables.longOptions.data(), nullptr);
        if (code == -1) break;
        std::string value = optarg ? optarg : "";
        if (const ViewRow* row = viewOfCode(code)) {
            switch (row->view) {
            case StatsView::User: options.user = typedText(value); break;
            case StatsView::Rebuild:
                if (!takeFileName(value, "--rebuild", options.rebuildTo, error)) return false;
                break;
            case StatsView::Top:
            case StatsView::TopDays:
            case StatsView::TopMonths:
                if (!parseNumber(value, optionName(code).c_str(), 1, INT_MAX, options.top, error))
                    return false;
                break;
            default: break;
            }
            if (viewGiven && options.view != row->view && combineViews(options, row->view))
                continue;
            if (viewGiven && options.view != row->view) {
                error = "only one view may be given (" + viewName(options.view) + " and " +
                        viewName(row->view) + ")";
                return false;
            }
            options.view = row->view;
            viewGiven = true;
            continue;
        }
        const OptionRow* row = optionOfCode(code);
        if (!row) {
            if (code == ':') {
                error = "option '" + optionName(optopt) + "' needs a value";
            } else if (optopt != 0) {
                error = std::string("unknown option '-") + static_cast<char>(optopt) + "'";
            } else {
                error = "unknown option '" +
                        std::string(argv[static_cast<std::size_t>(optind) - 1]) + "'";
            }
            return false;
        }
        const std::string name = std::string("--") + row->option;
        switch (row->opt) {
        case Opt::Help: options.help = true; break;
        case Opt::Version: options.version = true; break;
        case Opt::Output:
            if (!takeFileName(value, name, options.output, error)) return false;
            break;
        case Opt::Last:
            if (!parseNumber(value, "--last", 1, INT_MAX, options.last, error)) return false;
            break;
        case Opt::Since:
            if (!parseWhen(value, "--since", false, options.selection.since, error)) return false;
            break;
        case Opt::Until:
            if (!parseWhen(value, "--until", true, options.selection.until, error)) return false;
            break;
        case Opt::HideList:
            if (!parseHideList(value, options, error)) return false;
            break;
        case Opt::HideUser: options.filter.hideUsers.push_back(typedText(value)); break;
        case Opt::IncludeMail: options.filter.includeMail = true; break;
        case Opt::Color: options.color = true; break;
        case Opt::Title: options.title = typedText(value); break;
        case Opt::HidePlace: options.hidePlace = true; break;
        case Opt::Compact: options.compact = true; break;
        case Opt::ByStart: options.byStart = true; break;
        case Opt::Header:
            if (!takeFileName(value, name, options.header, error)) return false;
            break;
        case Opt::Footer:
            if (!takeFileName(value, name, options.footer, error)) return false;
            break;
        case Opt::Raw: options.raw = true; break;
        case Opt::Node:
            if (!parseNumber(value, "--node", 1, 32767, options.importNode, error)) return false;
            break;
        case Opt::Force: options.importForced = true; break;
        case Opt::By:
            if (!parseTopBy(value, options.topBy, error)) return false;
            break;
        }
        if (row->group) given[std::countr_zero(row->group)] = row->option;
    }
    for (int i = optind; i < argc && options.view == StatsView::Import; ++i)
        options.logs.push_back(argv[static_cast<std::size_t>(i)]);
    for (int i = optind; i < argc && options.view != StatsView::Import; ++i) {
        if (!options.path.empty() || i > optind) {
            error = "more than one file named ('" + std::string(argv[static_cast<std::size_t>(i)]) +
                    "')";
            return false;
        }
        options.path = argv[static_cast<std::size_t>(i)];
    }
    if (options.help || options.version) return true;
    const ViewRow& view = viewRow(options.view);
    for (int g = 0; g < kGroups; ++g) {
        const auto group = static_cast<ViewOptionGroup>(1u << g);
        if (!given[g] || viewTakes(view, group) || formTakes(options, group)) continue;
        error = std::string("option '--") + given[g] + "' ";
        if (group == kGroupSelection || group == kGroupHide) {
            error += "does not go with " + viewName(options.view) + ", which lists no calls";
        } else if (group == kGroupOutput) {
            error += "does not go with " + viewName(options.view) + ", which writes its own file";
        } else {
            error += "goes only with";
            const char* joint = " ";
            for (const ViewRow& other : kViewRows)
                if (viewTakes(other, group)) {
                    error += joint + viewName(other.view);
                    joint = " and ";
                }
        }
        return false;
    }
    if (options.form == StatsView::Bulletin && options.compact) {
        error = "option '--compact' does not go with --bulletin --top, which is one line a caller";
        return false;
    }
    if (options.view == StatsView::Import && options.logs.empty()) {
        error = "option '--import' needs the caller logs to read";
        return false;
    }
    if (options.selection.since && options.selection.until &&
        *options.selection.since > *options.selection.until) {
        error = "--since is later than --until";
        return false;
    }
    return true;
}
