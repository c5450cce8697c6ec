// The history is replaced whole: the merged history is written beside it,
// synced and renamed over it, while the old one is held open exclusively, so
// that a node's run meanwhile leaves its call to the next run's catch-up
// (where the host renames nothing over a file held open, the hold is let go
// first).  An import stopped at any moment leaves the history as it was.
#include "history/history_import.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "history/held_records.h"
#include "history/import_steps.h"
#include "history/work_threads.h"
#include "platform/return_text.h"
#include "stats/history_append.h"
#include "stats/history_file.h"
#include "stats/history_problems.h"

namespace {

// The node of a log named like the board names them: the digits that end
// its name (CALLER3, C:\PCB\CALLER12); 0 when there are none.
int nodeFromName(const std::string& path) {
    std::size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::size_t digits = name.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1]))) --digits;
    if (digits == name.size() || name.size() - digits > 5) return 0;
    int node = std::atoi(name.c_str() + digits);
    return node >= 1 && node <= 32767 ? node : 0;
}

// What the import read, added and left out and why, a log's cut tail and
// leading bytes, and how to undo it.
std::string importReport(const ImportWork& work, const std::string& historyPath,
                         const std::string& statsName, const std::vector<std::string>& logs) {
    const ImportCounts& counts = work.reading.counts;
    const std::size_t added = work.added + work.ringAdded;
    using std::to_string;
    std::string out =
        "Imported " + countText(logs.size(), "caller log") + " into " + historyPath + ": " +
        countText(counts.read, "session") + " read, " + to_string(work.added) + " added, " +
        to_string(work.leftOut + counts.listZero + counts.unparsable + counts.undated) +
        " left out";
    out += " (" + to_string(work.leftOut) + " already held, " + to_string(counts.listZero) +
           " on no-show list 0, " + to_string(counts.unparsable) + " unparsable, " +
           to_string(counts.undated) + " without a real end date)";
    if (work.ring.read)
        out += "; from " + statsName + ", " + to_string(work.ringAdded) +
               " of the ring's calls added (" + to_string(work.ringHeld) + " already held, " +
               to_string(work.ring.undated) + " without a real end date)";
    out += ".\n";
    if (const std::uint64_t d = work.verdict.damagedRecords; d > 0) {
        const std::string records = to_string(d) + " damaged record" + (d == 1 ? "" : "s");
        if (added > 0)
            out += "Left out " + records + " of " + historyPath + ": " + damageText(work.verdict) +
                   ".\n";
        else
            out += historyPath + " holds " + records + ", left as " +
                   (d == 1 ? "it is" : "they are") + ": " + damageText(work.verdict) + ".\n";
    }
    for (std::size_t log = 0; log < logs.size(); ++log) {
        if (work.plan.cutTails[log] > 0)
            out += logs[log] + " ends in a record cut short (its last " +
                   countText(work.plan.cutTails[log], "byte") + "), which was not read.\n";
        if (work.plan.leadingBytes[log] > 0)
            out += logs[log] + " begins with " + countText(work.plan.leadingBytes[log], "byte") +
                   " before its first whole record, not read.\n";
    }
    if (added > 0)
        out += "The history as it was is kept as " + work.backupPath +
               ": to undo this import, stop every node and\nrename " + work.backupPath + " to " +
               historyPath + ".\n";
    return out;
}

// An import's answer said on standard error; its exit status when it ends
// the import.
std::optional<int> tell(const ImportAnswer& answer, ImportWork& work) {
    if (!answer.text.empty()) std::fprintf(stderr, "tallyback-stats: %s\n", answer.text.c_str());
    if (answer.outcome == ImportOutcome::GoOn) return std::nullopt;
    letGo(work);
    return answer.outcome == ImportOutcome::Usage ? 2 : 1;
}

}  // namespace

std::string countText(std::size_t n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

void letGo(ImportWork& work) {
    if (work.holding) DosClose(work.held);
    work.holding = false;
}

ImportAnswer openAndJudge(const std::string& historyPath, const std::vector<std::string>& logs,
                          int node, ImportWork& work) {
    for (const std::string& log : logs) {
        const int logNode = node != 0 ? node : nodeFromName(log);
        if (logNode == 0)
            return stopImport(ImportOutcome::Usage,
                              "cannot tell the node of " + log +
                                  " from its name (CALLER3 is node 3); give it with --node N");
        work.sources.push_back(ImportLog{log, static_cast<std::int16_t>(logNode)});
        work.logNodes.push_back(work.sources.back().node);
    }
    ULONG action = 0;
    APIRET rc = DosOpen(historyPath.c_str(), &work.held, &action, 0, FILE_NORMAL,
                        OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                        OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE, nullptr);
    work.holding = rc == NO_ERROR;
    if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND)
        return stopImport(ImportOutcome::File, "no history " + historyPath +
                                                   " (tallyback-stats --history-init makes one)");
    if (rc == ERROR_SHARING_VIOLATION || rc == ERROR_LOCK_VIOLATION)
        return stopImport(ImportOutcome::File,
                          historyPath + " is in use by a node's run or a viewer; try again");
    if (rc != NO_ERROR) {
        const std::string unusable = unusableHistoryText(historyPath, rc);
        return stopImport(ImportOutcome::File,
                          unusable.empty()
                              ? "cannot open " + historyPath + ": " + returnCodeText(rc)
                              : unusable + "; nothing was imported");
    }
    // The header judged first, as checkHistory judges it; the records of a
    // sound one after it, a piece at a time.
    rc = historyFileSize(work.held, &work.size);
    unsigned char header[kHistoryHeaderSize] = {};
    const auto headerBytes =
        static_cast<std::size_t>(std::min<std::uint64_t>(work.size, kHistoryHeaderSize));
    if (rc == NO_ERROR) rc = historyReadAt(work.held, 0, header, headerBytes);
    if (rc == NO_ERROR) work.verdict = checkHistory(header, headerBytes);
    std::string failure = rc == NO_ERROR ? "" : returnCodeText(rc);
    if (failure.empty() && work.verdict.state == HistoryState::Sound)
        failure = judgeHeldRecords(work.held, work.size, work.verdict);
    if (!failure.empty())
        return stopImport(ImportOutcome::File, "cannot read " + historyPath + ": " + failure);
    if (work.verdict.state == HistoryState::Damaged) {
        if (const std::uint32_t newer = newerHistoryVersion(header, headerBytes))
            return stopImport(ImportOutcome::File,
                              historyPath + " is " + newerHistoryText(newer) +
                                  "; nothing was imported, and it is left as it was");
        return stopImport(ImportOutcome::File,
                          historyPath + " is not a history file, or its header is damaged");
    }
    if (failsBeyondCutWrite(work.verdict))
        return stopImport(
            ImportOutcome::File,
            "the last " + std::to_string(work.verdict.tornBytes / kHistoryRecordSize) +
                " records of " + historyPath +
                " fail their check, more than a cut write leaves; an import would drop "
                "them, so the history is left as it was (tallyback-stats --check)");
    // The backup keeps the history exactly as it was, its damaged records
    // too; the merge reads the sound ones.
    work.heldCount = static_cast<std::size_t>(work.verdict.soundRecords);
    return {};
}

ImportAnswer planReading(ImportWork& work) {
    work.plan = planCallerLogs(work.sources);
    if (!work.plan.failure.empty())
        return stopImport(ImportOutcome::File,
                          work.plan.failure + "; the history is left as it was");
    return {};
}

ImportAnswer mergeAndWrite(ImportWork& work, const std::string& historyPath) {
    work.reading.parts.push_back(std::move(work.ring.part));
    if (work.added + work.ringAdded == 0) {
        letGo(work);
        return {};
    }
    // Merged on a thread of its own, a piece or two ahead of the write, the
    // held records read from source (named sourcePath) as it goes.
    HistoryMerge merge;
    HeldRecords held;
    auto write = [&](HFILE source, const std::string& sourcePath) {
        startHeldRecords(held, source, nullptr, work.verdict.soundEnd);
        startHistoryMerge(merge, held, work.reading.parts);
        PiecesAhead ahead;
        startPiecesAhead(ahead,
                         [&merge](std::string& piece) { return nextHistoryPiece(merge, piece); });
        OutputResult result = writeOutputPieces(
            historyPath, [&ahead](std::string& piece) { return takePiece(ahead, piece); }, {});
        stopPiecesAhead(ahead);
        if (!held.failure.empty())
            result.message = "cannot read " + sourcePath + ": " + held.failure;
        return result;
    };
    // The written stream stands; one that lost its bet is merged again from
    // the whole reading.
    OutputResult result =
        work.streamed && !work.streamed->abandoned ? *work.streamed : write(work.held, historyPath);
    letGo(work);
    // A host that renames no file over one held open (Windows): again, let
    // go, the held records read from the backup, the history exactly as it
    // was.  A run in between may add a call to the old history; the next
    // run takes it from the ring again.
    if (result.verdict == OutputVerdict::failed && !result.abandoned) {
        HFILE backup = 0;
        ULONG action = 0;
        const APIRET rc = DosOpen(work.backupPath.c_str(), &backup, &action, 0, FILE_NORMAL,
                                  OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                                  OPEN_ACCESS_READONLY | OPEN_SHARE_DENYWRITE, nullptr);
        if (rc != NO_ERROR)
            return stopImport(ImportOutcome::File,
                              "cannot read " + work.backupPath + ": " + returnCodeText(rc));
        result = write(backup, work.backupPath);
        DosClose(backup);
    }
    if (result.verdict != OutputVerdict::written)
        return stopImport(ImportOutcome::File, result.message);
    return {};
}

int importCallerLogs(const std::string& historyPath, const std::string& statsName,
                     const std::vector<std::string>& logs, const ImportChoices& choices) {
    ImportWork work;
    if (auto status = tell(openAndJudge(historyPath, logs, choices.node, work), work))
        return *status;
    if (auto status = tell(planReading(work), work)) return *status;
    const StepAnswer<std::int32_t> divisor = creditDivisor();
    std::fputs(divisor.text.c_str(), stdout);
    if (auto status = tell(
            readImport(work, historyPath, statsName, logs, choices.forced, divisor.outcome), work))
        return *status;
    if (auto status = tell(mergeAndWrite(work, historyPath), work)) return *status;
    std::fputs(importReport(work, historyPath, statsName, logs).c_str(), stdout);
    return 0;
}
