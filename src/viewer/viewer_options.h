// The command line of tallyback-stats.
#pragma once

#include <string>
#include <vector>

enum class StatsView {
    Terminal,  // the default: ring, day totals, best days, last calls
    Json,
    Csv,
    Bulletin,
    Check,
    Hours,
};

struct ViewerOptions {
    StatsView view = StatsView::Terminal;
    int last = 10;     // calls shown by the terminal view and the bulletin
    std::string path;  // empty: the file tallyback uses in the working directory
    bool help = false;
    bool version = false;
};

// Reads the arguments after the program name: the view options (at most
// one), --last N or --last=N (N from 1 on), --help, --version, "--" to end
// the options, and at most one file name.  False with error set on a usage
// error.
bool parseViewerOptions(const std::vector<std::string>& args, ViewerOptions& options,
                        std::string& error);

// The --help text.
extern const char* const kViewerUsage;
