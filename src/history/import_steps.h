// The steps of tallyback-stats --import (history_import.h), in the order
// importCallerLogs takes them: open and judge, plan, read, merge and write,
// report.  Each answers as a run's step does (StepAnswer): how it came out,
// and the text said of it; importCallerLogs says it and goes on or ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "history/import_logs.h"
#include "history/import_merge.h"
#include "history/import_ring.h"
#include "platform/dos.h"
#include "platform/output_file.h"
#include "record/step_answer.h"
#include "screening/noshow_lists.h"
#include "stats/history_format.h"

// How a step of an import came out: on to the next, or the import ends,
// with the exit status of a usage error (2) or of a file it cannot use (1).
// The answer's text is said on standard error: why it ends, or a note.
enum class ImportOutcome { GoOn, Usage, File };
using ImportAnswer = StepAnswer<ImportOutcome>;

// An answer that ends the import with outcome, text saying why.
inline ImportAnswer stopImport(ImportOutcome outcome, std::string text) {
    return {outcome, std::move(text)};
}

// What the steps of one import share, in the order they fill it.
struct ImportWork {
    // The logs given, and the node each is read as.
    std::vector<ImportLog> sources;
    std::vector<std::int16_t> logNodes;
    // The history, held against runs and other imports until it is replaced
    // (holding while it is), of size bytes, read in pieces and never whole:
    // judged, copied as the backup, and its sound records (heldCount of
    // them) merged as they are reached, through the one handle (heldReading,
    // while two threads read it); its sessions that the lookups need, sorted
    // (readImport says which).
    HFILE held = 0;
    bool holding = false;
    std::uint64_t size = 0;
    std::mutex heldReading;
    HistoryVerdict verdict;
    std::size_t heldCount = 0;
    HeldSessions heldKeys;
    // The reading: the logs' plan, the rules they are read by as a run
    // reads (the credit divisor, the no-show lists) and the most records
    // the history may hold; the logs' parts, the ring's calls, what goes in.
    ImportPlan plan;
    std::int32_t divisor = 1;
    NoShowLists lists;
    std::uint64_t limit = 0;
    RingCalls ring;
    ImportReading reading;
    std::size_t leftOut = 0, added = 0, ringHeld = 0, ringAdded = 0;
    std::string backupPath;
    // The new history, where it was written as the logs were read.
    std::optional<OutputResult> streamed;
};

// Opens and judges: each log's node (node, or where it is 0 from the log's
// name), and the history, held and read in pieces.  A history that an import would make
// worse is left as it was.
ImportAnswer openAndJudge(const std::string& historyPath, const std::vector<std::string>& logs,
                          int node, ImportWork& work);

// Plans the logs' reading in parts; a log that cannot be read stops it.
ImportAnswer planReading(ImportWork& work);

// The credit divisor a run would use, from the board configuration that
// PCBDAT names, read as a run reads it; without one, 1, and said on the
// import's output (the answer's text, for standard output) so that the
// sysop knows what the upload credits are.
StepAnswer<std::int32_t> creditDivisor();

// Reads the ring's calls, then the logs, and weighs what would go in (see
// import_read.cpp); where it can, writes the new history as the logs are
// read (work.streamed).  forced: a log of sessions that another node holds
// goes in all the same.  Going on, the answer's text is a note on the
// statistics file that gave no calls.
ImportAnswer readImport(ImportWork& work, const std::string& historyPath,
                        const std::string& statsName, const std::vector<std::string>& logs,
                        bool forced, std::int32_t divisor);

// Merges and writes the new history over the old, where anything goes in,
// and lets the history go.
ImportAnswer mergeAndWrite(ImportWork& work, const std::string& historyPath);

// Lets the history go, where it is held.
void letGo(ImportWork& work);

// "1 session", "3 sessions".
std::string countText(std::size_t n, const char* word);
