/*
 * Turns the command line into a ViewerOptions, or into one line of error text. The tables of views
 * and options drive everything: getopt's own tables are built from their rows, and each code
 * getopt returns is looked up in them again. Values are read as the options come, while
 * GivenOptions remembers which option groups were used. Whether those groups suit the view is
 * checked after the last word, because the view may be named after the options that belong to it.
 * The first error ends the parse.
 */
#include "viewer/viewer_options.h"

#include <getopt.h>

#include <bit>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/host.h"
#include "viewer/date_option.h"
#include "viewer/option_rows.h"
#include "viewer/view_catalogue.h"

namespace {

constexpr std::size_t kViewCount = sizeof kViewRows / sizeof kViewRows[0];
constexpr std::size_t kOptionCount = sizeof kOptionRows / sizeof kOptionRows[0];

// getopt's code of a row: its short option, or a number past the characters.
constexpr int kFirstViewCode = 256;
// Starts after the last view's number so that the two ranges cannot meet: with 20 view rows the
// views use 256 to 275 and the options start at 276.
constexpr int kFirstOptionCode = kFirstViewCode + static_cast<int>(kViewCount);

// The code depends on the row's place in the table alone, so building getopt's table and looking a
// code up later agree without a stored map.
int viewCode(std::size_t i) {
    return kViewRows[i].shortOption ? kViewRows[i].shortOption
                                    : kFirstViewCode + static_cast<int>(i);
}

int optionCode(std::size_t i) {
    return kOptionRows[i].shortOption ? kOptionRows[i].shortOption
                                      : kFirstOptionCode + static_cast<int>(i);
}

// Rows without an option name are passed over, as they are when getopt's table is built. Null
// means the code is an option's, or one of getopt's error codes.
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
    // The leading colon makes getopt return ':' for a missing value instead of '?', and
    // unknownOptionText tells the two errors apart by that.
    std::string shortOptions = ":";
};

const GetoptTables& getoptTables() {
    static const GetoptTables tables = [] {
        GetoptTables t;
        auto add = [&t](const char* name, char shortOption, int hasArg, int code) {
            // With a null flag pointer getopt_long returns the code itself rather than storing it
            // somewhere.
            t.longOptions.push_back({name, hasArg, nullptr, code});
            if (!shortOption) return;
            t.shortOptions += shortOption;
            // In the short list a colon after the letter says that a value must follow it.
            if (hasArg == required_argument) t.shortOptions += ':';
        };
        for (std::size_t i = 0; i < kViewCount; ++i)
            if (kViewRows[i].option)
                add(kViewRows[i].option, kViewRows[i].shortOption, kViewRows[i].hasArg,
                    viewCode(i));
        for (std::size_t i = 0; i < kOptionCount; ++i)
            add(kOptionRows[i].option, kOptionRows[i].shortOption, kOptionRows[i].hasArg,
                optionCode(i));
        // getopt_long finds the end of the array by this entry of zeros.
        t.longOptions.push_back({nullptr, 0, nullptr, 0});
        return t;
    }();
    return tables;
}

// Prefers the long name even where the short one was typed, so messages name an option in one way.
std::string optionName(int code) {
    if (const ViewRow* view = viewOfCode(code)) return std::string("--") + view->option;
    if (const OptionRow* row = optionOfCode(code)) return std::string("--") + row->option;
    return std::string("-") + static_cast<char>(code);
}

// A whole number from low to high; the error says which of the two it is not.
bool parseNumber(const std::string& text, const char* name, long low, long high, int& value,
                 std::string& error) {
    // A sign is skipped only when something follows it. Thus "-" and the empty text fail as no
    // number, while "-5" passes as digits and is left to the range check, which gives the more
    // fitting message.
    std::size_t at = text.size() > 1 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    bool digitsOnly = at < text.size();
    for (std::size_t i = at; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') digitsOnly = false;
    if (!digitsOnly) {
        error = std::string("option '") + name + "' needs a whole number, not '" + text + "'";
        return false;
    }
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // spoil a good number.
    errno = 0;
    long long n = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE || n < low || n > high) {
        error = std::string("option '") + name + "': " + text + " is out of range (" +
                std::to_string(low) + " to " + std::to_string(high) + ")";
        return false;
    }
    // The cast loses nothing as long as low and high lie within int, which a new caller must keep
    // to.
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

// Each piece between commas must be a number from 0 to 9: "1,3" marks lists 1 and 3, while "1,,3"
// fails on its empty piece. Marks are only added, so a repeated --hide-list widens the earlier
// one.
bool parseHideList(const std::string& text, ViewerOptions& options, std::string& error) {
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = text.find(',', start);
        int list = 0;
        // For the last piece comma is npos, and the huge length that results is clipped by substr
        // to the rest of the text. The range is checked before the number serves as an index
        // below.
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
    // The whole word must match, in lower case; by keeps its former value when nothing does.
    for (const auto& b : kBys)
        if (text == b.name) {
            by = b.by;
            return true;
        }
    error = "option '--by' needs calls, downloads, uploads, bytes, messages or time, not '" + text +
            "'";
    return false;
}

// The last option given of each group, for checking them against the view.
constexpr int kGroups = std::countr_zero(static_cast<unsigned>(kGroupLast)) + 1;
struct GivenOptions {
    // Slot g stands for the group whose bit is 1 << g; null means that no option of that group was
    // given.
    const char* inGroup[kGroups] = {};
    // Needed because options.view holds a default from the start, which must not count as a view
    // the user chose.
    bool view = false;
};

// A counting view given with --json, --csv or --bulletin: the view, in
// that form.  False where the two do not go together.
bool combineViews(ViewerOptions& options, StatsView next) {
    auto isForm = [](StatsView v) {
        return v == StatsView::Json || v == StatsView::Csv || v == StatsView::Bulletin;
    };
    // The same form named again, as in --json --top 5 --json, changes nothing; the next line
    // refuses a second, different form.
    if (options.form == next) return true;
    if (options.form != StatsView::Terminal) return false;
    // Sorts the pair out whichever came first. After --csv, options.view holds Csv and next is the
    // counting view; after the counting view it is the other way round. Both end with the counting
    // view in view and Csv in form.
    StatsView form = isForm(next) ? next : options.view;
    StatsView view = isForm(next) ? options.view : next;
    // Refuses two forms, and two plain views, since exactly one of each is needed.
    if (isForm(view) || !isForm(form)) return false;
    const ViewOptionGroup takes = form == StatsView::Bulletin ? kGroupAsBulletin : kGroupAsData;
    if (!viewTakes(viewRow(view), takes)) return false;
    options.view = view;
    options.form = form;
    return true;
}

// --online given with the page or a bulletin (kGroupOnNow), in either
// order: the "on now" section joins that view.
bool joinOnNow(ViewerOptions& options, StatsView next) {
    // Once a bulletin is combined with a counting view, options.view names the counting view, so
    // the bulletin has to be asked for through form.
    const StatsView host = options.form == StatsView::Bulletin ? options.form : options.view;
    if (next == StatsView::Online && viewTakes(viewRow(host), kGroupOnNow)) {
        options.onNow = true;
        return true;
    }
    // Here --online came first and holds the place of the view; it gives that up to next and stays
    // on as the flag.
    if (options.view == StatsView::Online && options.form == StatsView::Terminal &&
        viewTakes(viewRow(next), kGroupOnNow)) {
        options.view = next;
        options.onNow = true;
        return true;
    }
    return false;
}

// The options the form of a view brings: the bulletin's look, CSV's --raw.
bool formTakes(const ViewerOptions& options, ViewOptionGroup group) {
    // After combineViews the view's row is the counting view's, so the groups that come with the
    // form are granted here and checkGroups asks both.
    return (options.form == StatsView::Bulletin && group == kGroupBoardLook) ||
           (options.form == StatsView::Csv && group == kGroupRaw);
}

// A view's option: its argument read, the view chosen; at most one view,
// or a counting view and the form it is written in.
bool takeView(const ViewRow& row, const std::string& value, ViewerOptions& options,
              GivenOptions& given, std::string& error) {
    // The value is read before the view is checked against an earlier one, so a bad value is
    // reported ahead of a clash of views.
    switch (row.view) {
    case StatsView::User: options.user = typedText(value); break;
    case StatsView::Alert:
        if (!parseAlertRules(value, options.alerts, error)) return false;
        break;
    case StatsView::Rebuild:
        if (!takeFileName(value, "--rebuild", options.rebuildTo, error)) return false;
        break;
    case StatsView::Top:
    case StatsView::TopDays:
    case StatsView::TopMonths:
        // The three rankings share options.top, and at least 1 is asked for, so a ranking is not
        // requested with zero or negative rows.
        if (!parseNumber(value, (std::string("--") + row.option).c_str(), 1, INT_MAX, options.top,
                         error))
            return false;
        break;
    default: break;
    }
    // joinOnNow is asked first, so a pair that both could accept becomes an "on now" section. The
    // same view given twice skips this test and the next, and its later value stands.
    if (given.view && options.view != row.view &&
        (joinOnNow(options, row.view) || combineViews(options, row.view)))
        return true;
    if (given.view && options.view != row.view) {
        error = "only one view may be given (" + viewName(options.view) + " and " +
                viewName(row.view) + ")";
        return false;
    }
    options.view = row.view;
    given.view = true;
    return true;
}

// An option that chooses no view, its value read into options.
bool takeOption(const OptionRow& row, const std::string& value, ViewerOptions& options,
                GivenOptions& given, std::string& error) {
    const std::string name = std::string("--") + row.option;
    // Stays true for the options that take no value or accept any text.
    bool taken = true;
    switch (row.key) {
    case OptionKey::Help: options.help = true; break;
    case OptionKey::Version: options.version = true; break;
    case OptionKey::Output: taken = takeFileName(value, name, options.output, error); break;
    case OptionKey::Last:
        taken = parseNumber(value, "--last", 1, INT_MAX, options.last, error);
        break;
    case OptionKey::Since:
        taken = parseWhen(value, "--since", false, options.selection.since, error);
        break;
    case OptionKey::Until:
        taken = parseWhen(value, "--until", true, options.selection.until, error);
        break;
    case OptionKey::HideList: taken = parseHideList(value, options, error); break;
    // Each --hide-user adds a name, where most other options overwrite their earlier value.
    case OptionKey::HideUser: options.filter.hideUsers.push_back(typedText(value)); break;
    case OptionKey::IncludeMail: options.filter.includeMail = true; break;
    case OptionKey::Color: options.color = true; break;
    case OptionKey::Title: options.title = typedText(value); break;
    case OptionKey::HidePlace: options.hidePlace = true; break;
    case OptionKey::Compact: options.compact = true; break;
    case OptionKey::ByStart: options.byStart = true; break;
    case OptionKey::Header: taken = takeFileName(value, name, options.header, error); break;
    case OptionKey::Footer: taken = takeFileName(value, name, options.footer, error); break;
    case OptionKey::Raw: options.raw = true; break;
    case OptionKey::Node:
        // The upper limit is the largest value of a 16-bit signed number, the type the node
        // numbers have elsewhere.
        taken = parseNumber(value, "--node", 1, 32767, options.importNode, error);
        break;
    case OptionKey::Force: options.importForced = true; break;
    case OptionKey::By: taken = parseTopBy(value, options.topBy, error); break;
    case OptionKey::Watch: options.watch = true; break;
    }
    // The group is a single bit, whose position is the slot. A row with group 0 is skipped: it
    // goes with every view, and countr_zero(0) would give an index past the array.
    if (taken && row.group) given.inGroup[std::countr_zero(row.group)] = row.option;
    return taken;
}

// What getopt_long gave for a word that is no row's: a value missing, or an
// option unknown.
std::string unknownOptionText(int code, char* const* argv) {
    // On a missing value optopt holds the code of the option, long or short, which optionName
    // turns back into its name.
    if (code == ':') return "option '" + optionName(optopt) + "' needs a value";
    // For an unknown letter optopt is that letter. Zero means an unknown long option, whose word
    // getopt has already stepped over, hence optind - 1.
    if (optopt != 0) return std::string("unknown option '-") + static_cast<char>(optopt) + "'";
    return "unknown option '" + std::string(argv[static_cast<std::size_t>(optind) - 1]) + "'";
}

// The words after the options, from first: the logs of --import, or for any
// other view at most one file name.
bool takeOperands(int first, int argc, char* const* argv, ViewerOptions& options,
                  std::string& error) {
    for (int i = first; i < argc; ++i) {
        const char* word = argv[static_cast<std::size_t>(i)];
        // Relies on the view being final, so this runs after the option loop: --import may stand
        // behind the names of its logs.
        if (options.view == StatsView::Import) {
            options.logs.push_back(word);
            continue;
        }
        // The index test is needed beside the path: an empty first word leaves path empty, yet a
        // second word is still one too many.
        if (!options.path.empty() || i > first) {
            error = "more than one file named ('" + std::string(word) + "')";
            return false;
        }
        options.path = word;
    }
    return true;
}

// Every option given goes with the view chosen, as its row says.
bool checkGroups(const GivenOptions& given, const ViewerOptions& options, std::string& error) {
    const ViewRow& view = viewRow(options.view);
    for (int g = 0; g < kGroups; ++g) {
        const auto group = static_cast<ViewOptionGroup>(1u << g);
        // A group passes when it was not used, or when the view or the form takes it.
        if (!given.inGroup[g] || viewTakes(view, group) || formTakes(options, group)) continue;
        error = std::string("option '--") + given.inGroup[g] + "' ";
        if (group == kGroupSelection || group == kGroupHide) {
            error += "does not go with " + viewName(options.view) + ", which lists no calls";
        } else if (group == kGroupOutput) {
            error += "does not go with " + viewName(options.view) + ", which writes its own file";
        } else {
            // The views that take the group are gathered from the table, so the message follows
            // when a row changes.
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
    return true;
}

// What the options ask for together can be done.
bool checkTogether(const ViewerOptions& options, std::string& error) {
    // form is set only when a bulletin is combined with a counting view. --bulletin alone is a
    // view with form still Terminal, so --compact passes here.
    if (options.form == StatsView::Bulletin && options.compact) {
        error = "option '--compact' does not go with --bulletin --top, which is one line a caller";
        return false;
    }
    // A live view is drawn on the terminal as the view's own text.
    if (options.watch && options.form != StatsView::Terminal) {
        error = "option '--watch' does not go with " + viewName(options.form) +
                ", which is no view for the terminal";
        return false;
    }
    if (options.watch && !options.output.empty()) {
        error = "option '--watch' does not go with --output: it draws on the terminal";
        return false;
    }
    if (options.view == StatsView::Import && options.logs.empty()) {
        error = "option '--import' needs the caller logs to read";
        return false;
    }
    // Compared only when both are given; equal times pass and leave a span of one minute.
    if (options.selection.since && options.selection.until &&
        *options.selection.since > *options.selection.until) {
        error = "--since is later than --until";
        return false;
    }
    return true;
}

}  // namespace

bool parseViewerOptions(const std::vector<std::string>& args, ViewerOptions& options,
                        std::string& error) {
    // Clears what an earlier parse left, since the lists here are appended to and takeOperands
    // expects an empty path.
    options = ViewerOptions{};
    // getopt takes the first word for the program's name and starts reading at the second.
    std::vector<std::string> words{"tallyback-stats"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of words, which must not grow or change from here until
    // the parse is done.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    // Counted from words, because argv has the closing null as one more entry.
    const int argc = static_cast<int>(words.size());

    const GetoptTables& tables = getoptTables();
#ifdef __GLIBC__
    optind = 0;  // start afresh, also when called a second time
#else
    optind = 1;
#endif
    // Keeps getopt from printing its own messages; the caller gets the text through error instead.
    opterr = 0;
    GivenOptions given;
    for (;;) {
        const int code = getopt_long(argc, argv.data(), tables.shortOptions.c_str(),
                                     tables.longOptions.data(), nullptr);
        if (code == -1) break;
        // optarg is null for an option without a value, which cannot become a string.
        const std::string value = optarg ? optarg : "";
        bool taken = false;
        if (const ViewRow* view = viewOfCode(code))
            taken = takeView(*view, value, options, given, error);
        else if (const OptionRow* row = optionOfCode(code))
            taken = takeOption(*row, value, options, given, error);
        else
            error = unknownOptionText(code, argv.data());
        // options may be partly filled by now, so a caller should not use it after false.
        if (!taken) return false;
    }
    if (!takeOperands(optind, argc, argv.data(), options, error)) return false;
    // Help and version are answered even beside options that do not fit together, though every
    // value and file name before this point had to be readable.
    if (options.help || options.version) return true;
    return checkGroups(given, options, error) && checkTogether(options, error);
}
