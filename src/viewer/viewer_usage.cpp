/*
 * Builds the help text from fixed prose and lines generated from two option tables, so a row added
 * to either table shows up here. Each table row names a section, and the text asks for the
 * sections one after another. The finished string is made on the first request and kept for later
 * ones.
 */
#include "viewer/viewer_usage.h"

#include "viewer/option_rows.h"
#include "viewer/view_catalogue.h"

namespace {

// One option's lines of --help: the option, then its words from column 22
// (two spaces further on when the option reaches that far), each further
// line of them at column 22.
constexpr std::size_t kHelpColumn = 22;

// A zero shortOption leaves blanks in its place and a null argument is left out, while help must
// be a real string. For "json" without a short letter the left part is 12 characters, so 10 blanks
// follow.
void appendUsageLine(std::string& out, const char* name, char shortOption, const char* argument,
                     const char* help) {
    std::string left = shortOption ? std::string("  -") + shortOption + ", --" : "      --";
    left += name;
    if (argument) left += std::string(" ") + argument;
    left += left.size() < kHelpColumn ? std::string(kHelpColumn - left.size(), ' ') : "  ";
    out += left;
    for (const char* c = help; *c; ++c) {
        out += *c;
        // The indent follows every newline, so help text should not end in one; the closing
        // newline is added below.
        if (*c == '\n') out += std::string(kHelpColumn, ' ');
    }
    out += '\n';
}

// View rows come before option rows, each in table order.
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
    // Measured from the last newline, so the names continue on the sentence's own line, which is
    // 62 characters long here.
    std::size_t column = out.size() - out.rfind('\n') - 1;
    for (const ViewRow& row : kViewRows) {
        if (!viewTakes(row, kGroupAsData)) continue;
        std::string name = std::string(" --") + row.option + ",";
        // Names wrap to keep lines within 79 characters. The blank written here and the one
        // leading each name indent the new line by two.
        if (column + name.size() > 79) {
            out += "\n ";
            column = 1;
        }
        out += name;
        column += name.size();
    }
    // Drops the comma after the last name, which relies on at least one view taking the group.
    out.pop_back();
    out += ".\n--bulletin --top N writes the top callers as a board screen.\n";
    out += "--online with --html or --bulletin adds an \"on now\" section to it.\n";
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
        "Exit status: 0 done (--watch: ended by Ctrl-C), 1 the file is missing,\n"
        "held, unreadable or damaged, or the output cannot be written, or --online\n"
        "without PCBDAT, 2 usage error,\n"
        "or an output FILE that is one of the board's own files, a directory or a\n"
        "socket.\n";
    return out;
}

}  // namespace

const std::string& viewerUsage() {
    // Initialised once, even with concurrent callers; the reference stays valid until program
    // exit.
    static const std::string usage = makeUsage();
    return usage;
}
