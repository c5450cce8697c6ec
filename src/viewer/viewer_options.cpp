#include "viewer/viewer_options.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

const char* const kViewerUsage =
    "Usage: tallyback-stats [OPTION] [FILE]\n"
    "Show the statistics file that tallyback keeps (by default callerlog.dat or\n"
    "callerlg.dat in the working directory, chosen as tallyback chooses it).\n"
    "The file is only read.\n"
    "\n"
    "  (no option)   the ring, day totals, best days and the last calls\n"
    "      --last N  show the last N calls (default 10; also for --bulletin)\n"
    "      --json    every block and every stored call as JSON\n"
    "      --csv     the stored calls as CSV, oldest first\n"
    "      --bulletin  a last-callers screen for the board, 80 columns, CP437\n"
    "      --hours   the stored calls by hour of the day, as a bar chart\n"
    "      --check   check the file; exit status 0 when sound, 1 when not\n"
    "      --help    show this help and exit\n"
    "      --version show the version and exit\n"
    "\n"
    "Exit status: 0 done, 1 the file is missing, held, unreadable or damaged,\n"
    "2 usage error.\n";

namespace {

struct ViewFlag {
    const char* name;
    StatsView view;
};

constexpr ViewFlag kViewFlags[] = {
    {"--json", StatsView::Json},         {"--csv", StatsView::Csv},
    {"--bulletin", StatsView::Bulletin}, {"--check", StatsView::Check},
    {"--hours", StatsView::Hours},
};

bool parseCount(const std::string& text, int& value) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    errno = 0;
    char* end = nullptr;
    long n = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || n < 1 || n > INT_MAX) return false;
    value = static_cast<int>(n);
    return true;
}

}  // namespace

bool parseViewerOptions(const std::vector<std::string>& args, ViewerOptions& options,
                        std::string& error) {
    options = ViewerOptions{};
    bool viewGiven = false;
    bool pathGiven = false;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            if (pathGiven) {
                error = "more than one file named ('" + arg + "')";
                return false;
            }
            options.path = arg;
            pathGiven = true;
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "--last" || arg.rfind("--last=", 0) == 0) {
            std::string value;
            if (arg == "--last") {
                if (i + 1 >= args.size()) {
                    error = "option '--last' needs a number";
                    return false;
                }
                value = args[++i];
            } else {
                value = arg.substr(7);
            }
            if (!parseCount(value, options.last)) {
                error = "option '--last' needs a whole number from 1 on, not '" + value + "'";
                return false;
            }
        } else {
            const ViewFlag* flag = nullptr;
            for (const auto& f : kViewFlags)
                if (arg == f.name) flag = &f;
            if (!flag) {
                error = "unknown option '" + arg + "'";
                return false;
            }
            if (viewGiven && options.view != flag->view) {
                error = "only one of --json, --csv, --bulletin, --check and --hours may be given";
                return false;
            }
            options.view = flag->view;
            viewGiven = true;
        }
    }
    return true;
}
