// The manual pages: formatted by man(1) without a single warning, no wider
// than 80 columns, and naming every message the programs print.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/test_util.h"
#include "support/unix_tool.h"
#include "tallyback_version.h"

namespace {

// Renders each manual page with man at a fixed width and encoding, and holds the result against a
// list of texts the page must carry. The output is used twice: line by line, with its breaks, to
// measure the width, and then with line breaks and runs of blanks collapsed, to search for
// messages that the formatter may have wrapped. The lists are written out in the test, so a
// message reworded in a program needs its entry reworded here as well as in the page. Without man
// installed the test is skipped.
tb::RunResult formatPage(const std::string& page) {
    tb::RunOptions options;
    options.program = "/usr/bin/man";
    // The pages as the build fills them in, with the version.
    options.args = {"--warnings", "-l", std::string(TALLYBACK_MAN_DIR) + "/" + page};
    // MANWIDTH fixes the line length that the limit of 80 in the test rests on, and cat as the
    // pager passes the page straight through to the captured output. The locale matters too, since
    // columns() counts characters by their UTF-8 bytes.
    options.env = {"PATH=/usr/bin:/bin", "MANWIDTH=80", "LC_ALL=C.UTF-8", "MANPAGER=cat",
                   "PAGER=cat"};
    return tb::runUnixTool(options);
}

// Columns of a UTF-8 line: every byte that does not continue a character.
std::size_t columns(const std::string& line) {
    std::size_t n = 0;
    // Continuation bytes have 10 as their top two bits. An e with an acute accent is C3 A9: C3 &
    // C0 is C0 and counts, A9 & C0 is 80 and does not, so the two bytes make one column.
    // Characters are counted, not terminal cells, so a double-width one would also count as one.
    for (unsigned char c : line) n += (c & 0xC0) != 0x80;
    return n;
}

// Rendered text with the line breaks and runs of blanks of the filled
// paragraphs taken out, so that a message broken over two lines is found.
std::string flattened(const std::string& text) {
    std::string out;
    // Set while blanks have been read but not yet written. The single blank is added only when the
    // next character comes, so a run shrinks to one and blanks at the end of the text are dropped.
    bool blank = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\n' || c == ' ') {
            blank = true;
            continue;
        }
        // A word broken at a hyphenation point: "mes‐\nsages".
        if (text.compare(i, 3, "\xe2\x80\x90") == 0 && i + 3 < text.size() && text[i + 3] == '\n') {
            i += 2;
            continue;
        }
        // The test for an empty result drops the blanks before the first word.
        if (blank && !out.empty()) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

}  // namespace

TEST(ViewerManPages, FormatWithoutWarningsAndNameEveryMessage) {
    if (!tb::haveUnixTool("/usr/bin/man")) GTEST_SKIP() << "man is not installed";
    // The mentions are searched for as plain text, case and all, so a %s stands in the page as %s.
    // Since the page is flattened first, an entry with two blanks in a row or a line break could
    // never match.
    struct Page {
        const char* file;
        std::vector<std::string> mentions;
    } pages[] = {
        {"tallyback.1",
         {"Tallyback started at %s",
          "Environment variable 'pcbdat' not set",
          "Environment variable 'pcbnode' not set",
          "Can't open %s",
          "Can't open callerlog: %s",
          "EOF Error",
          "Seek error",
          "Read Error",
          "Unexspected read error",
          "Caller log ends before the logoff line",
          "Line: %s",
          "Len: %d",
          "%s opened",
          "Found user in noshow file:%s",
          "Log already exists, stopped",
          "DosQueryFSAttach error: return code = %u",
          "szFSDName = %s",
          "Callerlog Name: %s",
          "Can't open %s. Waiting 10 seconds. Please wait. Try # %d",
          "Can't read %s",
          "Can't write %s",
          "Statistics file %s is damaged, not updated",
          "Type %d",
          "Start Date %ld",
          "Start Time %ld",
          "End Date %ld",
          "End Time %ld",
          "User: %s",
          "Location: %s",
          "Connect Rate %d",
          "Disconnect: %d",
          "NoShow: %d",
          "Security: %d",
          "Uploads: %d",
          "Upload Bytes: %d",
          "Downloads: %d",
          "Download Bytes: %d",
          "Chat: %d",
          "New User: %d",
          "Messages written: %d",
          "PCBDAT",
          "PCBNODE",
          "TALLYBACK_DRIVE_A",
          "TZ",
          "noshow.0",
          "lastlog.NNN",
          "callerlg.dat",
          "callerlog.dat",
          "EXIT STATUS",
          "EXAMPLES",
          "--version",
          std::string("tallyback ") + TALLYBACK_VERSION}},
        {"tallyback-stats.1",
         {"--json",
          "--csv",
          "--bulletin",
          "--hours",
          "--days",
          "--nodes",
          "--top N",
          "--oneline",
          "--check",
          "--last N",
          "--since",
          "--until",
          "--hide-list",
          "--hide-user",
          "--include-mail",
          "--color",
          "--compact",
          "--header",
          "--footer",
          "--hide-place",
          "--raw",
          "--weekdays",
          "--sessions",
          "--online",
          "No board configuration (%s): the caller logs cannot be found; set PCBDAT to the "
          "board configuration, as the runs have it, to see who is on",
          "noindex, nofollow",
          "--html",
          "--title",
          "Content-Security-Policy",
          "form an @X colour code or an @...@ macro",
          "--output",
          "--watch",
          "--watch cannot catch Ctrl-C on this system",
          "--help",
          "--version",
          "no statistics file %s",
          "cannot write %s: %s; %s is left as it was",
          "will not write over %s: it is %s, which tallyback-stats only reads",
          "EXAMPLES OF OUTPUT",
          "%s is held by a node's update; waiting up to 10 seconds",
          "%s is still held by a node's update after 10 seconds",
          "%s is damaged; nothing shown:",
          "%s is empty: no session stored yet; the next run of tallyback writes it",
          "callerlg.dat",
          "callerlog.dat",
          "--force",
          "callhist.bak",
          "%s ends in a record cut short (its last %s), which was not read.",
          "%s begins with %s before its first whole record, not read.",
          "it looks like a copy of node %s's log; nothing was imported",
          "past the %s a history can hold (2 GiB)",
          "The history as it was is kept as %s: to undo this import",
          "CP437",
          "EXIT STATUS",
          "EXAMPLES",
          std::string("tallyback ") + TALLYBACK_VERSION}},
    };
    for (const Page& page : pages) {
        SCOPED_TRACE(page.file);
        tb::RunResult r = formatPage(page.file);
        EXPECT_EQ(r.status, 0);
        // A warning need not change man's exit status, so the error output is checked on its own.
        EXPECT_EQ(r.err, "") << "man warned";
        // An empty page would pass the width loop without a single check. Stopping here also
        // spares one failure for each mention, but it ends the whole test, so a page after this
        // one is not tried.
        ASSERT_FALSE(r.out.empty());
        std::istringstream in(r.out);
        std::string line;
        while (std::getline(in, line)) EXPECT_LE(columns(line), 80u) << line;
        // Done after the width check, which needs the line breaks that this takes out.
        std::string text = flattened(r.out);
        for (const std::string& mention : page.mentions)
            EXPECT_NE(text.find(mention), std::string::npos) << "missing: " << mention;
    }
}
