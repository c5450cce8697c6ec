// The reading of an import: the ring's calls and the logs, read with a
// run's divisor and lists, and what stops the import before anything is put
// in place.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "callerlog/board_config.h"
#include "callerlog/log_line.h"
#include "history/held_records.h"
#include "history/history_paths.h"
#include "history/import_nodes.h"
#include "history/import_steps.h"
#include "history/import_stream.h"
#include "history/work_threads.h"
#include "platform/file_calls.h"
#include "screening/noshow_lists.h"

namespace {

bool sharesNode(const std::vector<std::int16_t>& logNodes) {
    for (std::size_t i = 0; i < logNodes.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (logNodes[i] == logNodes[j]) return true;
    return false;
}

// The most records the history may hold: its positions are the board's
// signed 32 bits (doc/history-file.md).
std::uint64_t historyRecordLimit() {
    const std::uint64_t largest = largestFileSize();
    return largest < kHistoryHeaderSize ? 0 : (largest - kHistoryHeaderSize) / kHistoryRecordSize;
}

std::string limitText(const std::string& historyPath, std::uint64_t records, std::uint64_t limit) {
    return "the import would make " + historyPath + " hold " + std::to_string(records) +
           " calls, past the " + std::to_string(limit) +
           " a history can hold (2 GiB); nothing was imported, and the history is left as it was";
}

// A log of sessions that another node holds is refused, unless insisted on.
ImportAnswer otherNodesRefusal(const std::vector<std::string>& logs,
                               const std::vector<std::int16_t>& logNodes,
                               const std::vector<OtherNodeCalls>& found) {
    const char* const same = " (the same start, end and place in the log): ";
    for (std::size_t log = 0; log < logs.size(); ++log) {
        const OtherNodeCalls& calls = found[log];
        if (calls.calls == 0) continue;
        const std::string node = std::to_string(logNodes[log]);
        const std::string other = std::to_string(calls.node);
        const std::string sessions = countText(calls.calls, "session");
        if (calls.source != kOtherNodeInHistory)
            return stopImport(ImportOutcome::Usage,
                              logs[log] + ", read as node " + node + ", and " + logs[calls.source] +
                                  ", read as node " + other + ", have " + sessions + " in common" +
                                  same +
                                  "one is a copy of the other; nothing was imported (import the "
                                  "copy apart with its own node's --node N, or give --force to "
                                  "import both as they are)");
        return stopImport(ImportOutcome::Usage,
                          logs[log] + ", read as node " + node + ", has " + sessions +
                              " that node " + other + " has too" + same +
                              "it looks like a copy of node " + other +
                              "'s log; nothing was imported (give the log's own node with --node "
                              "N, or --force to import it as node " +
                              node + " all the same)");
    }
    return {};
}

// The logs read with a run's divisor and lists (unless read already), their
// calls marked against what the history and the ring hold (marked: as each
// part was read), and what stops the import before anything is put in
// place: a log of another node's sessions, a history past its limit, or the
// history as it was that could not be kept.
ImportAnswer readAndWeigh(ImportWork& work, const std::string& historyPath,
                          const std::vector<std::string>& logs, bool forced,
                          const PartRead& partRead, bool marked, bool read) {
    if (!read)
        work.reading = readCallerLogs(work.sources, work.plan, work.divisor, work.lists, partRead);
    if (!work.reading.failure.empty()) return {};  // told once the reading has stopped
    if (marked)
        for (const ImportPart& part : work.reading.parts)
            for (const ImportedCall& call : part.calls) work.leftOut += call.leftOut ? 1 : 0;
    else
        work.leftOut = markLeftOut(work.reading.parts, work.logNodes, work.heldKeys);
    for (const ImportPart& part : work.reading.parts) work.added += part.calls.size();
    work.added -= work.leftOut;
    work.ringAdded = work.ring.part.calls.size() - work.ringHeld;
    if (!forced) {
        ImportAnswer refused = otherNodesRefusal(
            logs, work.logNodes,
            otherNodeCalls(work.reading.parts, work.ring.part, work.logNodes, work.heldKeys));
        if (refused.outcome != ImportOutcome::GoOn) return refused;
    }
    const std::uint64_t records = work.heldCount + work.added + work.ringAdded;
    if (records > work.limit)
        return stopImport(ImportOutcome::File, limitText(historyPath, records, work.limit));
    if (work.added + work.ringAdded > 0) {
        OutputResult kept =
            copyHistoryFile(work.held, &work.heldReading, work.size, work.backupPath, historyPath);
        if (kept.verdict != OutputVerdict::written)
            return stopImport(ImportOutcome::File, "cannot keep the history as it was: " +
                                                       kept.message + "; nothing was imported");
    }
    return {};
}

// The sessions of the history's sound records that its lookups need, read
// in pieces and sorted: every one (all), or those that are, but for the
// node, a call the logs or the ring gave (read already), the only ones a
// lookup can find; "" or why a read failed.
std::string collectHeldSessions(ImportWork& work, bool all) {
    std::vector<HeldSessions::Key> wanted;
    if (all) {
        work.heldKeys.keys.reserve(work.heldCount + kMostRingCalls);
    } else {
        for (const ImportPart& part : work.reading.parts)
            for (const ImportedCall& call : part.calls)
                wanted.push_back(butNode(sessionKeyOf(call.record)));
        for (const ImportedCall& call : work.ring.part.calls)
            wanted.push_back(butNode(sessionKeyOf(call.record)));
        std::sort(wanted.begin(), wanted.end());
    }
    HeldRecords held;
    startHeldRecords(held, work.held, nullptr, work.verdict.soundEnd);
    for (const unsigned char* record; (record = heldRecord(held)) != nullptr;
         passHeldRecord(held)) {
        const HeldSessions::Key key = sessionKeyOf(record);
        if (all || std::binary_search(wanted.begin(), wanted.end(), butNode(key)))
            work.heldKeys.keys.push_back(key);
    }
    std::sort(work.heldKeys.keys.begin(), work.heldKeys.keys.end());
    return held.failure;
}

}  // namespace

StepAnswer<std::int32_t> creditDivisor() {
    const char* pcbdat = std::getenv("PCBDAT");
    BoardConfig config;
    if (pcbdat != nullptr && pcbdat[0] != '\0' && readBoardConfigFile(pcbdat, config))
        return {config.creditDivisor, {}};
    const std::string why = pcbdat == nullptr || pcbdat[0] == '\0'
                                ? std::string("PCBDAT is not set")
                                : std::string("cannot read ") + pcbdat;
    return {1, "No board configuration (" + why +
                   "): upload credits are divided by 1; set PCBDAT to divide them as the runs "
                   "do.\n"};
}

// Reads: the ring's calls, then the logs, weighed.  The ring's calls that
// the history does not hold go in as the runs stored them, and a log's
// reading of one of them is left out: a session the statistics file counts
// keeps the record its run made (a log read later may lack the files a mail
// session's bytes came from, or be read with another divisor).  So the ring
// is read first, and its calls join what the history holds for the logs'
// reading.  The history's sessions are looked up by those calls: where it
// holds no more calls than the logs may give, every session is kept for the
// lookups, and where moreover no two logs are of one node (their sessions
// are compared once all are read) and the logs cannot take the history past
// its limit, the new history is written as the logs are read
// (work.streamed).  A longer history keeps only the sessions that the calls
// read may find, the logs read first: the import's memory is the logs',
// whatever the history's length.
ImportAnswer readImport(ImportWork& work, const std::string& historyPath,
                        const std::string& statsName, const std::vector<std::string>& logs,
                        bool forced, std::int32_t divisor) {
    work.divisor = divisor;
    work.lists = loadNoShowLists();
    work.limit = historyRecordLimit();
    work.backupPath = historyBackupPath(historyPath);
    work.ring = ringCalls(statsName, logs.size());
    if (!work.ring.failure.empty())
        return stopImport(ImportOutcome::File,
                          work.ring.failure + "; the history is left as it was");
    const std::uint64_t mostSessions = work.plan.bytes / kLogRecordSize / 2 + logs.size();
    const bool everySession = work.heldCount <= mostSessions;
    const bool read = !everySession;
    if (read) {
        work.reading = readCallerLogs(work.sources, work.plan, work.divisor, work.lists);
        if (!work.reading.failure.empty())
            return stopImport(ImportOutcome::File,
                              work.reading.failure + "; the history is left as it was");
    }
    if (const std::string failure = collectHeldSessions(work, everySession); !failure.empty())
        return stopImport(ImportOutcome::File, "cannot read " + historyPath + ": " + failure);
    work.ringHeld = markRingLeftOut(work.ring.part, work.heldKeys);
    for (const ImportedCall& call : work.ring.part.calls)
        if (!call.leftOut) work.heldKeys.keys.push_back(sessionKeyOf(call.record));
    std::sort(work.heldKeys.keys.begin(), work.heldKeys.keys.end());

    ImportAnswer weighed;
    if (everySession && !sharesNode(work.logNodes) &&
        work.heldCount + mostSessions + kMostRingCalls <= work.limit) {
        StreamMerge stream;
        HeldRecords held;
        startHeldRecords(held, work.held, &work.heldReading, work.verdict.soundEnd);
        startStreamMerge(stream, held, work.plan.parts, logs.size());
        auto markAndHand = [&](std::size_t index, ImportPart& part, bool read) {
            if (read && !work.heldKeys.keys.empty())
                for (ImportedCall& call : part.calls)
                    if (holds(work.heldKeys, call.record)) call.leftOut = true;
            streamPartRead(stream, index, part, read);
        };
        try {
            std::thread reader([&] {
                weighed = readAndWeigh(work, historyPath, logs, forced, markAndHand, true, false);
                if (weighed.outcome == ImportOutcome::GoOn && work.reading.failure.empty())
                    streamRingRead(stream, work.ring.part);
                else
                    streamGiveUp(stream);
            });
            PiecesAhead ahead;
            startPiecesAhead(
                ahead, [&stream](std::string& piece) { return nextStreamPiece(stream, piece); });
            work.streamed = writeOutputPieces(
                historyPath, [&ahead](std::string& piece) { return takePiece(ahead, piece); }, {});
            stopPiecesAhead(ahead);
            reader.join();
        } catch (const std::system_error&) {
            // No thread to read on: read first, write after.
        }
    }
    if (!work.streamed) weighed = readAndWeigh(work, historyPath, logs, forced, {}, false, read);
    if (!work.reading.failure.empty())
        return stopImport(ImportOutcome::File,
                          work.reading.failure + "; the history is left as it was");
    if (weighed.outcome != ImportOutcome::GoOn) return weighed;
    return {ImportOutcome::GoOn, work.ring.note};
}
