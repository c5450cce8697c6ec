#include "viewer/viewer_options.h"

#include <getopt.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

const char* const kViewerUsage =
    "Usage: tallyback-stats [OPTION]... [FILE]\n"
    "Show the statistics file that tallyback keeps (by default callerlog.dat or\n"
    "callerlg.dat in the working directory, chosen as tallyback chooses it).\n"
    "The file is only read.\n"
    "\n"
    "Views (at most one; without one, the overview):\n"
    "  -j, --json          every block and the stored calls as JSON\n"
    "  -c, --csv           the stored calls as CSV, oldest first\n"
    "      --bulletin      a last-callers screen for the board (CP437, CR LF)\n"
    "      --hours         calls by hour of the day, callers and mail apart\n"
    "      --days          calls and transfers per day\n"
    "      --nodes         calls and transfers per node\n"
    "      --top N         the N callers with the most calls (or --by)\n"
    "      --oneline       today so far on one line, for scripts\n"
    "      --html          a web page of the statistics (one self-contained file)\n"
    "      --weekdays      calls and time online by day of the week\n"
    "      --sessions      new users, carrier losses and connect rates per day\n"
    "      --check         check the file; exit status 0 when sound, 1 when not\n"
    "      --months        calls and transfers per month\n"
    "      --years         calls and transfers per year\n"
    "      --user NAME     one caller's calls and totals (letter case ignored)\n"
    "\n"
    "The history (callhist.dat beside the statistics file) keeps every call;\n"
    "where it exists the views that list or count calls read it too:\n"
    "      --history-init  make an empty history; every run then adds its call\n"
    "      --rebuild FILE  write a new statistics file FILE from the history\n"
    "      --import LOG... add the sessions of old caller logs to the history\n"
    "      --node N        the node of every LOG (default: from its name, CALLER3\n"
    "                      is node 3)\n"
    "      --by WHAT       what --top ranks by: calls, downloads, uploads, bytes,\n"
    "                      messages or time\n"
    "\n"
    "Which calls (every view but --check and --oneline):\n"
    "  -n, --last N        the newest N calls (the overview and bulletin show 10)\n"
    "      --since WHEN    calls that started from WHEN on (2026-12-25 or\n"
    "                      2026-12-25 23:48)\n"
    "      --until WHEN    calls that started up to WHEN (a date: its whole day)\n"
    "      --hide-list N   leave out users tagged by no-show list N (0-9; may\n"
    "                      be given again, or as 2,3)\n"
    "      --hide-user NAME  leave out this user (letter case ignored; may be\n"
    "                      given again)\n"
    "\n"
    "Options of one view:\n"
    "      --include-mail  the bulletin and the web page list mail sessions too\n"
    "      --color         the bulletin with the board's @X colour codes\n"
    "      --compact       the bulletin one line per caller (80x24 for 10 callers)\n"
    "      --header FILE   the board's own text before the bulletin, as written\n"
    "      --footer FILE   the board's own text after the bulletin, as written\n"
    "      --title TEXT    the web page's title\n"
    "      --hide-place    the web page without the callers' locations\n"
    "      --raw           CSV with caller-typed control bytes kept (for scripts)\n"
    "\n"
    "  -o, --output FILE   write the view to FILE, replacing it only when the\n"
    "                      whole view is written\n"
    "  -h, --help          show this help and exit\n"
    "  -V, --version       show the version and exit\n"
    "\n"
    "Exit status: 0 done, 1 the file is missing, held, unreadable or damaged,\n"
    "or the output cannot be written, 2 usage error, or an output FILE that is\n"
    "one of the board's own files, a directory or a socket.\n";

namespace {

enum OptionCode {
    kSince = 256,
    kUntil,
    kBulletin,
    kCheck,
    kHours,
    kDays,
    kNodes,
    kTop,
    kOneline,
    kHideList,
    kHideUser,
    kIncludeMail,
    kColor,
    kHtml,
    kTitle,
    kWeekdays,
    kSessions,
    kRaw,
    kCompact,
    kHeader,
    kFooter,
    kHidePlace,
    kMonths,
    kYears,
    kUser,
    kHistoryInit,
    kRebuild,
    kImport,
    kNode,
    kBy,
};

const option kLongOptions[] = {
    {"json", no_argument, nullptr, 'j'},
    {"csv", no_argument, nullptr, 'c'},
    {"bulletin", no_argument, nullptr, kBulletin},
    {"check", no_argument, nullptr, kCheck},
    {"hours", no_argument, nullptr, kHours},
    {"days", no_argument, nullptr, kDays},
    {"nodes", no_argument, nullptr, kNodes},
    {"top", required_argument, nullptr, kTop},
    {"oneline", no_argument, nullptr, kOneline},
    {"last", required_argument, nullptr, 'n'},
    {"since", required_argument, nullptr, kSince},
    {"until", required_argument, nullptr, kUntil},
    {"hide-list", required_argument, nullptr, kHideList},
    {"hide-user", required_argument, nullptr, kHideUser},
    {"include-mail", no_argument, nullptr, kIncludeMail},
    {"color", no_argument, nullptr, kColor},
    {"html", no_argument, nullptr, kHtml},
    {"title", required_argument, nullptr, kTitle},
    {"weekdays", no_argument, nullptr, kWeekdays},
    {"sessions", no_argument, nullptr, kSessions},
    {"raw", no_argument, nullptr, kRaw},
    {"compact", no_argument, nullptr, kCompact},
    {"header", required_argument, nullptr, kHeader},
    {"footer", required_argument, nullptr, kFooter},
    {"hide-place", no_argument, nullptr, kHidePlace},
    {"months", no_argument, nullptr, kMonths},
    {"years", no_argument, nullptr, kYears},
    {"user", required_argument, nullptr, kUser},
    {"by", required_argument, nullptr, kBy},
    {"history-init", no_argument, nullptr, kHistoryInit},
    {"import", no_argument, nullptr, kImport},
    {"node", required_argument, nullptr, kNode},
    {"rebuild", required_argument, nullptr, kRebuild},
    {"output", required_argument, nullptr, 'o'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

std::string optionName(int code) {
    for (const option* o = kLongOptions; o->name; ++o)
        if (o->val == code) return std::string("--") + o->name;
    return std::string("-") + static_cast<char>(code);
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

const char* viewName(StatsView view) {
    switch (view) {
    case StatsView::Terminal: return "the overview";
    case StatsView::Json: return "--json";
    case StatsView::Csv: return "--csv";
    case StatsView::Bulletin: return "--bulletin";
    case StatsView::Check: return "--check";
    case StatsView::Hours: return "--hours";
    case StatsView::Days: return "--days";
    case StatsView::Nodes: return "--nodes";
    case StatsView::Top: return "--top";
    case StatsView::Oneline: return "--oneline";
    case StatsView::Html: return "--html";
    case StatsView::Weekdays: return "--weekdays";
    case StatsView::Sessions: return "--sessions";
    case StatsView::Months: return "--months";
    case StatsView::Years: return "--years";
    case StatsView::User: return "--user";
    case StatsView::HistoryInit: return "--history-init";
    case StatsView::Rebuild: return "--rebuild";
    case StatsView::Import: return "--import";
    }
    return "";
}

bool listsCalls(StatsView view) {
    return view != StatsView::Check && view != StatsView::Oneline &&
           view != StatsView::HistoryInit && view != StatsView::Rebuild &&
           view != StatsView::Import;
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

}  // namespace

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

    // Which options were given, for checking them against the view.
    bool viewGiven = false;
    bool selectionGiven = false;
    const char* selectionOption = "";
    const char* hideOption = nullptr;   // goes with every view that lists calls
    const char* listOption = nullptr;   // goes with --bulletin and --html
    const char* colorOption = nullptr;  // --bulletin only
    const char* titleOption = nullptr;  // --html only
    const char* rawOption = nullptr;    // --csv only
    const char* nodeOption = nullptr;   // --import only
    const char* byOption = nullptr;     // --top only
#ifdef __GLIBC__
    optind = 0;  // start afresh, also when called a second time
#else
    optind = 1;
#endif
    opterr = 0;
    for (;;) {
        int code = getopt_long(argc, argv.data(), ":hVn:jco:", kLongOptions, nullptr);
        if (code == -1) break;
        std::string value = optarg ? optarg : "";
        StatsView view = StatsView::Terminal;
        bool isView = true;
        switch (code) {
        case 'j': view = StatsView::Json; break;
        case 'c': view = StatsView::Csv; break;
        case kBulletin: view = StatsView::Bulletin; break;
        case kCheck: view = StatsView::Check; break;
        case kHours: view = StatsView::Hours; break;
        case kDays: view = StatsView::Days; break;
        case kNodes: view = StatsView::Nodes; break;
        case kOneline: view = StatsView::Oneline; break;
        case kHtml: view = StatsView::Html; break;
        case kWeekdays: view = StatsView::Weekdays; break;
        case kSessions: view = StatsView::Sessions; break;
        case kMonths: view = StatsView::Months; break;
        case kYears: view = StatsView::Years; break;
        case kHistoryInit: view = StatsView::HistoryInit; break;
        case kImport: view = StatsView::Import; break;
        case kUser:
            view = StatsView::User;
            options.user = value;
            break;
        case kRebuild:
            view = StatsView::Rebuild;
            if (value.empty()) {
                error = "option '--rebuild' needs a file name";
                return false;
            }
            options.rebuildTo = value;
            break;
        case kTop:
            view = StatsView::Top;
            if (!parseNumber(value, "--top", 1, INT_MAX, options.top, error)) return false;
            break;
        default: isView = false; break;
        }
        if (isView) {
            if (viewGiven && options.view != view) {
                error = "only one view may be given (" + std::string(viewName(options.view)) +
                        " and " + viewName(view) + ")";
                return false;
            }
            options.view = view;
            viewGiven = true;
            continue;
        }
        switch (code) {
        case 'h': options.help = true; break;
        case 'V': options.version = true; break;
        case 'o':
            if (value.empty()) {
                error = "option '--output' needs a file name";
                return false;
            }
            options.output = value;
            break;
        case 'n':
            if (!parseNumber(value, "--last", 1, INT_MAX, options.last, error)) return false;
            selectionGiven = true;
            selectionOption = "--last";
            break;
        case kSince:
            if (!parseWhen(value, "--since", false, options.selection.since, error)) return false;
            selectionGiven = true;
            selectionOption = "--since";
            break;
        case kUntil:
            if (!parseWhen(value, "--until", true, options.selection.until, error)) return false;
            selectionGiven = true;
            selectionOption = "--until";
            break;
        case kHideList:
            if (!parseHideList(value, options, error)) return false;
            hideOption = "--hide-list";
            break;
        case kHideUser:
            options.filter.hideUsers.push_back(value);
            hideOption = "--hide-user";
            break;
        case kIncludeMail:
            options.filter.includeMail = true;
            listOption = "--include-mail";
            break;
        case kColor:
            options.color = true;
            colorOption = "--color";
            break;
        case kTitle:
            options.title = value;
            titleOption = "--title";
            break;
        case kHidePlace:
            options.hidePlace = true;
            titleOption = "--hide-place";
            break;
        case kCompact:
            options.compact = true;
            colorOption = "--compact";
            break;
        case kHeader:
        case kFooter:
            if (value.empty()) {
                error = "option '" + optionName(code) + "' needs a file name";
                return false;
            }
            (code == kHeader ? options.header : options.footer) = value;
            colorOption = code == kHeader ? "--header" : "--footer";
            break;
        case kRaw:
            options.raw = true;
            rawOption = "--raw";
            break;
        case kNode:
            if (!parseNumber(value, "--node", 1, 32767, options.importNode, error)) return false;
            nodeOption = "--node";
            break;
        case kBy:
            if (!parseTopBy(value, options.topBy, error)) return false;
            byOption = "--by";
            break;
        case ':': error = "option '" + optionName(optopt) + "' needs a value"; return false;
        default:
            if (optopt != 0)
                error = std::string("unknown option '-") + static_cast<char>(optopt) + "'";
            else
                error = "unknown option '" +
                        std::string(argv[static_cast<std::size_t>(optind) - 1]) + "'";
            return false;
        }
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
    if (selectionGiven && !listsCalls(options.view)) {
        error = std::string("option '") + selectionOption + "' does not go with " +
                viewName(options.view) + ", which lists no calls";
        return false;
    }
    if (hideOption && !listsCalls(options.view)) {
        error = std::string("option '") + hideOption + "' does not go with " +
                viewName(options.view) + ", which lists no calls";
        return false;
    }
    if (rawOption && options.view != StatsView::Csv) {
        error = std::string("option '") + rawOption + "' goes only with --csv";
        return false;
    }
    bool listsCallers = options.view == StatsView::Bulletin || options.view == StatsView::Html;
    if (listOption && !listsCallers) {
        error = std::string("option '") + listOption + "' goes only with --bulletin and --html";
        return false;
    }
    if (colorOption && options.view != StatsView::Bulletin) {
        error = std::string("option '") + colorOption + "' goes only with --bulletin";
        return false;
    }
    if (titleOption && options.view != StatsView::Html) {
        error = std::string("option '") + titleOption + "' goes only with --html";
        return false;
    }
    const bool tool = options.view == StatsView::HistoryInit ||
                      options.view == StatsView::Rebuild || options.view == StatsView::Import;
    if (tool && !options.output.empty()) {
        error = std::string("option '--output' does not go with ") + viewName(options.view) +
                ", which writes its own file";
        return false;
    }
    if (nodeOption && options.view != StatsView::Import) {
        error = std::string("option '") + nodeOption + "' goes only with --import";
        return false;
    }
    if (byOption && options.view != StatsView::Top) {
        error = std::string("option '") + byOption + "' goes only with --top";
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
