/*
 * Makes an empty history or turns an existing one into a new statistics file. Both commands find
 * the history from the name of the statistics file, build the whole output in memory and hand it
 * to writeNewFile, whose ERROR_FILE_EXISTS becomes a refusal. A failure ends the command through
 * fail, with its message on standard error. Once a rebuild is written, whatever was left out is
 * reported on standard output and the status stays 0.
 */
#include "history/history_tools.h"

#include <cstdio>

#include "history/history_paths.h"
#include "history/stats_rebuild.h"
#include "platform/return_text.h"
#include "stats/history_append.h"
#include "stats/history_file.h"
#include "stats/history_problems.h"

namespace {

constexpr int kExitDone = 0;
constexpr int kExitFile = 1;

int fail(const std::string& message) {
    std::fprintf(stderr, "tallyback-stats: %s\n", message.c_str());
    return kExitFile;
}

// With C:\PCB\STATS this gives STATS; a name without a separator comes back whole.
std::string fileName(const std::string& path) {
    std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int initHistory(const std::string& statsName) {
    const std::string path = historyPathFor(statsName);
    // A history without calls is its header alone, so nothing follows these bytes.
    std::vector<unsigned char> header(kHistoryHeaderSize);
    encodeHistoryHeader(header.data());
    APIRET rc = writeNewFile(path, header);
    if (rc == ERROR_FILE_EXISTS) return fail(path + " exists already; it was left as it is");
    if (rc != NO_ERROR) return fail("cannot make " + path + ": " + returnCodeText(rc));
    std::printf(
        "Made the history %s: every run of tallyback now adds its call to it,\n"
        "beginning with the calls the statistics file holds.\n",
        path.c_str());
    return kExitDone;
}

int rebuildFromHistory(const std::string& statsName, const std::string& target) {
    const std::string path = historyPathFor(statsName);
    HistoryRead history;
    APIRET rc = readHistoryFile(path, history);
    if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND)
        return fail("no history " + path +
                    " to rebuild from (tallyback-stats --history-init makes one)");
    if (rc == ERROR_SHARING_VIOLATION || rc == ERROR_LOCK_VIOLATION)
        return fail(path + " is held by a node's update; try again");
    // A damaged header can come with rc NO_ERROR, so both cases ask for the more exact text first.
    // An empty answer falls through to the general messages below, which therefore have to stay
    // after this block.
    if (rc != NO_ERROR || history.verdict.state == HistoryState::Damaged) {
        const std::string unusable = unusableHistoryText(path, rc);
        if (!unusable.empty()) return fail(unusable + "; nothing was rebuilt");
    }
    if (rc != NO_ERROR) return fail("cannot read " + path + ": " + returnCodeText(rc));
    if (history.verdict.state == HistoryState::Damaged)
        return fail(path + " is not a history file, or its header is damaged");
    Rebuilt rebuilt = rebuildStatistics(history.calls);
    // Tested before the write, so that a history without usable calls leaves no empty target
    // behind.
    if (rebuilt.bytes.empty()) return fail(path + " holds no call to rebuild from");
    rc = writeNewFile(target, rebuilt.bytes);
    if (rc == ERROR_FILE_EXISTS)
        return fail(target + " exists; --rebuild writes only a new file, never over one");
    if (rc != NO_ERROR) return fail("cannot write " + target + ": " + returnCodeText(rc));
    std::printf("Rebuilt %s from %s: %zu call%s.\n", target.c_str(), path.c_str(), rebuilt.calls,
                rebuilt.calls == 1 ? "" : "s");
    if (rebuilt.unplaced > 0)
        std::printf("Left out %zu call%s whose end is not a real date and time.\n",
                    rebuilt.unplaced, rebuilt.unplaced == 1 ? "" : "s");
    // The count is 64 bits wide and goes through to_string, which spares printf a length modifier
    // that differs between platforms.
    if (const std::uint64_t d = history.verdict.damagedRecords; d > 0)
        std::printf("Left out %s damaged record%s of the history: %s.\n", std::to_string(d).c_str(),
                    d == 1 ? "" : "s", damageText(history.verdict).c_str());
    // Asked before tornTail because the two messages promise opposite things: these bytes stay in
    // the history, while a torn record is cut off by the next run.
    if (failsBeyondCutWrite(history.verdict))
        std::printf(
            "The history ends in %s bytes that fail their check, more than a cut write leaves: "
            "left out, and no run cuts them off (tallyback-stats --check).\n",
            std::to_string(history.verdict.tornBytes).c_str());
    else if (history.verdict.tornTail)
        std::printf("The history ends in a torn record, left out; the next run cuts it off.\n");
    // The path is dropped because the rename is described from within the board's directory. The
    // swap itself is left to the operator, with every node stopped.
    const std::string live = fileName(statsName);
    std::printf(
        "To put it in place: stop every node, keep the old %s aside, and rename\n"
        "%s to %s in the board's working directory.\n",
        live.c_str(), target.c_str(), live.c_str());
    return kExitDone;
}
