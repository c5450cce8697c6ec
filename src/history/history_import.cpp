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
#include <system_error>
#include <thread>

#include "callerlog/board_config.h"
#include "callerlog/log_line.h"
#include "history/history_paths.h"
#include "history/import_logs.h"
#include "history/import_merge.h"
#include "history/import_nodes.h"
#include "history/import_stream.h"
#include "history/work_threads.h"
#include "platform/file_calls.h"
#include "platform/output_file.h"
#include "platform/return_text.h"
#include "record/civil_date.h"
#include "screening/noshow_lists.h"
#include "stats/history_append.h"
#include "stats/history_file.h"
#include "stats/history_problems.h"
#include "stats/stats_read.h"
#include "stats/stats_ring.h"

namespace {

constexpr int kExitDone = 0;
constexpr int kExitFile = 1;
constexpr int kExitUsage = 2;

int fail(const std::string& message, int status = kExitFile) {
    std::fprintf(stderr, "tallyback-stats: %s\n", message.c_str());
    return status;
}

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

// The credit divisor a run would use, from the board configuration that
// PCBDAT names, read as a run reads it; without one, 1, and said on the
// import's output so that the sysop knows what the upload credits are.
std::int32_t creditDivisor() {
    const char* pcbdat = std::getenv("PCBDAT");
    BoardConfig config;
    if (pcbdat != nullptr && pcbdat[0] != '\0' && readBoardConfigFile(pcbdat, config))
        return config.creditDivisor;
    const std::string why = pcbdat == nullptr || pcbdat[0] == '\0'
                                ? std::string("PCBDAT is not set")
                                : std::string("cannot read ") + pcbdat;
    std::printf(
        "No board configuration (%s): upload credits are divided by 1; set PCBDAT to "
        "divide them as the runs do.\n",
        why.c_str());
    return 1;
}

// The calls of the statistics file's ring, oldest first, as a part of their
// own, read as a viewer reads the file (a node's update waited for up to
// 10 seconds, said once).  Empty when there is no statistics file.
struct RingCalls {
    bool read = false;  // the file was there and sound
    ImportPart part;
    std::size_t undated = 0;  // calls without a real end, which cannot be placed
    std::string failure;      // why a file that is there could not be read
    std::string note;         // why a file that was read gave no calls
};

RingCalls ringCalls(const std::string& statsName, std::size_t logs) {
    RingCalls ring;
    ring.part.log = logs;
    StatsFile file;
    StatsReadOutcome outcome = readStatsFile(statsName, StatsWait{}, file, ring.failure);
    if (outcome == StatsReadOutcome::Busy) {
        std::fprintf(stderr,
                     "tallyback-stats: %s is held by a node's update; waiting up to 10 seconds\n",
                     statsName.c_str());
        outcome =
            readStatsFile(statsName, StatsWait{kStatsOpenAttempts - 1, true}, file, ring.failure);
        if (outcome == StatsReadOutcome::Busy) ring.failure += " after 10 seconds";
    }
    if (outcome == StatsReadOutcome::Missing) ring.failure.clear();
    if (outcome != StatsReadOutcome::Read) return ring;
    if (file.verdict.state != StatsState::Sound) {
        ring.note = statsName + " is " +
                    (file.verdict.state == StatsState::Empty ? "empty" : "damaged") +
                    ": no call was taken from it";
        return ring;
    }
    ring.read = true;
    walkRingBytes(file.head.header, RingOrder::OldestFirst, file.ring.data(),
                  [&ring](std::int32_t, const unsigned char* slot) {
                      std::optional<CallMinute> end = callEnd(decodeCallRecord(slot));
                      if (!end) {
                          ++ring.undated;
                          return true;
                      }
                      ImportedCall call;
                      call.end = *end;
                      encodeHistoryRecordFrom(slot, 0, call.record);
                      ring.part.calls.push_back(call);
                      return true;
                  });
    return ring;
}

bool sharesNode(const std::vector<std::int16_t>& logNodes) {
    for (std::size_t i = 0; i < logNodes.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (logNodes[i] == logNodes[j]) return true;
    return false;
}

std::string plural(std::size_t n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// Moves the history's sound records, read whole into bytes, together after
// its header, the damaged ones left out, in their order; returns how many.
std::size_t keepSoundRecords(std::vector<unsigned char>& bytes, const HistoryVerdict& verdict) {
    if (verdict.damagedRecords == 0) return static_cast<std::size_t>(verdict.soundRecords);
    unsigned char* records = bytes.data() + kHistoryHeaderSize;
    std::size_t kept = 0;
    RecordTally tally = startTally(0);
    tallyRecords(tally, records, static_cast<std::size_t>(verdict.soundEnd),
                 [&](std::size_t index, std::size_t count) {
                     std::memmove(records + kept * kHistoryRecordSize,
                                  records + index * kHistoryRecordSize, count * kHistoryRecordSize);
                     kept += count;
                 });
    return kept;
}

// The most calls a statistics file's ring can give, for the bound within
// which the new history may be written while the logs are read.
constexpr std::uint64_t kMostRingCalls = 65536;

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

// The old history's bytes, made whole beside it under the backup's name and
// put over the backup there was.
OutputResult writeBackup(const std::string& backupPath, const std::vector<unsigned char>& bytes) {
    std::size_t at = 0;
    return writeOutputPieces(
        backupPath,
        [&](std::string& piece) {
            const std::size_t count = std::min<std::size_t>(bytes.size() - at, 1u << 20);
            piece.assign(reinterpret_cast<const char*>(bytes.data()) + at, count);
            at += count;
            return at < bytes.size() ? PieceStep::more : PieceStep::last;
        },
        {});
}

// Why the import stops, and its exit status; no message: it goes on.
struct Refusal {
    std::string message;
    int status = kExitUsage;
};

// A log of sessions that another node holds is refused, unless insisted on.
Refusal otherNodesRefusal(const std::vector<std::string>& logs,
                          const std::vector<std::int16_t>& logNodes,
                          const std::vector<OtherNodeCalls>& found) {
    const char* const same = " (the same start, end and place in the log): ";
    for (std::size_t log = 0; log < logs.size(); ++log) {
        const OtherNodeCalls& calls = found[log];
        if (calls.calls == 0) continue;
        const std::string node = std::to_string(logNodes[log]);
        const std::string other = std::to_string(calls.node);
        const std::string sessions = plural(calls.calls, "session");
        if (calls.source != kOtherNodeInHistory)
            return Refusal{logs[log] + ", read as node " + node + ", and " + logs[calls.source] +
                               ", read as node " + other + ", have " + sessions + " in common" +
                               same +
                               "one is a copy of the other; nothing was imported (import the "
                               "copy apart with its own node's --node N, or give --force to "
                               "import both as they are)",
                           kExitUsage};
        return Refusal{logs[log] + ", read as node " + node + ", has " + sessions + " that node " +
                           other + " has too" + same + "it looks like a copy of node " + other +
                           "'s log; nothing was imported (give the log's own node with --node "
                           "N, or --force to import it as node " +
                           node + " all the same)",
                       kExitUsage};
    }
    return {};
}

}  // namespace

int importCallerLogs(const std::string& historyPath, const std::string& statsName,
                     const std::vector<std::string>& logs, const ImportChoices& choices) {
    std::vector<ImportLog> sources;
    std::vector<std::int16_t> logNodes;
    const int node = choices.node;
    for (const std::string& log : logs) {
        if (node == 0 && nodeFromName(log) == 0)
            return fail("cannot tell the node of " + log +
                            " from its name (CALLER3 is node 3); give it with --node N",
                        kExitUsage);
        sources.push_back(
            ImportLog{log, static_cast<std::int16_t>(node != 0 ? node : nodeFromName(log))});
        logNodes.push_back(sources.back().node);
    }

    // The history, held against runs and other imports until it is replaced.
    HFILE held = 0;
    ULONG action = 0;
    APIRET rc = DosOpen(historyPath.c_str(), &held, &action, 0, FILE_NORMAL,
                        OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                        OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE, nullptr);
    if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND)
        return fail("no history " + historyPath + " (tallyback-stats --history-init makes one)");
    if (rc == ERROR_SHARING_VIOLATION || rc == ERROR_LOCK_VIOLATION)
        return fail(historyPath + " is in use by a node's run or a viewer; try again");
    if (rc != NO_ERROR) {
        const std::string unusable = unusableHistoryText(historyPath, rc);
        return fail(unusable.empty() ? "cannot open " + historyPath + ": " + returnCodeText(rc)
                                     : unusable + "; nothing was imported");
    }
    std::vector<unsigned char> bytes;
    std::uint64_t size = 0;
    rc = historyFileSize(held, &size);
    if (rc == NO_ERROR) {
        bytes.resize(static_cast<std::size_t>(size));
        rc = historyReadAt(held, 0, bytes.data(), bytes.size());
    }
    if (rc != NO_ERROR) {
        DosClose(held);
        return fail("cannot read " + historyPath + ": " + returnCodeText(rc));
    }
    HistoryVerdict verdict = checkHistory(bytes.data(), size);
    if (verdict.state == HistoryState::Damaged) {
        DosClose(held);
        if (const std::uint32_t newer = newerHistoryVersion(bytes.data(), bytes.size()))
            return fail(historyPath + " is " + newerHistoryText(newer) +
                        "; nothing was imported, and it is left as it was");
        return fail(historyPath + " is not a history file, or its header is damaged");
    }
    if (failsBeyondCutWrite(verdict)) {
        DosClose(held);
        return fail("the last " + std::to_string(verdict.tornBytes / kHistoryRecordSize) +
                    " records of " + historyPath +
                    " fail their check, more than a cut write leaves; an import would drop "
                    "them, so the history is left as it was (tallyback-stats --check)");
    }
    // The backup keeps the history exactly as it was, its damaged records
    // too; the merge reads the sound ones, moved together.
    std::vector<unsigned char> asItWas;
    if (verdict.damagedRecords > 0) asItWas = bytes;
    const std::size_t heldCount = keepSoundRecords(bytes, verdict);
    HeldSessions heldKeys = heldSessions(bytes.data(), heldCount);

    const ImportPlan plan = planCallerLogs(sources);
    if (!plan.failure.empty()) {
        DosClose(held);
        return fail(plan.failure + "; the history is left as it was");
    }
    const std::int32_t divisor = creditDivisor();
    const NoShowLists lists = loadNoShowLists();
    const std::uint64_t limit = historyRecordLimit();
    const std::string backupPath = historyBackupPath(historyPath);

    // The ring's calls that the history does not hold go in as the runs
    // stored them, and a log's reading of one of them is left out: a session
    // the statistics file counts keeps the record its run made (a log read
    // later may lack the files a mail session's bytes came from, or be read
    // with another divisor).  So the ring is read first, and its calls join
    // what the history holds for the logs' reading.
    RingCalls ring = ringCalls(statsName, logs.size());
    if (!ring.failure.empty()) {
        DosClose(held);
        return fail(ring.failure + "; the history is left as it was");
    }
    const std::size_t ringHeld = markRingLeftOut(ring.part, heldKeys);
    for (const ImportedCall& call : ring.part.calls)
        if (!call.leftOut) heldKeys.keys.push_back(sessionKeyOf(call.record));
    std::sort(heldKeys.keys.begin(), heldKeys.keys.end());

    // The logs, then the ring's calls: a board whose history began after its
    // older logs were gone.  marked: the calls the history or the ring hold
    // were marked as each part was read.
    // Then what stops the import before anything is put in place: a log of
    // another node's sessions, a history past its limit, or the history as
    // it was that could not be kept.
    ImportReading reading;
    std::size_t leftOut = 0, added = 0, ringAdded = 0;
    Refusal refusal;
    auto readAll = [&](const PartRead& partRead, bool marked) {
        reading = readCallerLogs(sources, plan, divisor, lists, partRead);
        if (!reading.failure.empty()) return false;
        if (marked)
            for (const ImportPart& part : reading.parts)
                for (const ImportedCall& call : part.calls) leftOut += call.leftOut ? 1 : 0;
        else
            leftOut = markLeftOut(reading.parts, logNodes, heldKeys);
        for (const ImportPart& part : reading.parts) added += part.calls.size();
        added -= leftOut;
        ringAdded = ring.part.calls.size() - ringHeld;
        if (!choices.forced)
            refusal = otherNodesRefusal(
                logs, logNodes, otherNodeCalls(reading.parts, ring.part, logNodes, heldKeys));
        if (refusal.message.empty() && heldCount + added + ringAdded > limit)
            refusal =
                Refusal{limitText(historyPath, heldCount + added + ringAdded, limit), kExitFile};
        if (refusal.message.empty() && added + ringAdded > 0) {
            OutputResult kept = writeBackup(backupPath, asItWas.empty() ? bytes : asItWas);
            if (kept.verdict != OutputVerdict::written)
                refusal = Refusal{
                    "cannot keep the history as it was: " + kept.message + "; nothing was imported",
                    kExitFile};
        }
        return refusal.message.empty();
    };
    // The new history written as the logs are read, where no two logs are
    // of one node (their sessions are compared once all are read), and where
    // the logs cannot take the history past its limit.
    std::optional<OutputResult> streamed;
    const std::uint64_t mostSessions = plan.bytes / kLogRecordSize / 2 + logs.size();
    if (!sharesNode(logNodes) && heldCount + mostSessions + kMostRingCalls <= limit) {
        StreamMerge stream;
        startStreamMerge(stream, bytes.data(), heldCount, plan.parts, logs.size());
        auto markAndHand = [&](std::size_t index, ImportPart& part, bool read) {
            if (read && !heldKeys.keys.empty())
                for (ImportedCall& call : part.calls)
                    if (holds(heldKeys, call.record)) call.leftOut = true;
            streamPartRead(stream, index, part, read);
        };
        try {
            std::thread reader([&] {
                if (readAll(markAndHand, true))
                    streamRingRead(stream, ring.part);
                else
                    streamGiveUp(stream);
            });
            PiecesAhead ahead;
            startPiecesAhead(
                ahead, [&stream](std::string& piece) { return nextStreamPiece(stream, piece); });
            streamed = writeOutputPieces(
                historyPath, [&ahead](std::string& piece) { return takePiece(ahead, piece); }, {});
            stopPiecesAhead(ahead);
            reader.join();
        } catch (const std::system_error&) {
            // No thread to read on: read first, write after.
        }
    }
    if (!streamed) readAll({}, false);  // a failure is told below
    if (!reading.failure.empty()) {
        DosClose(held);
        return fail(reading.failure + "; the history is left as it was");
    }
    const ImportCounts& counts = reading.counts;
    if (!refusal.message.empty()) {
        DosClose(held);
        return fail(refusal.message, refusal.status);
    }
    if (!ring.note.empty()) std::fprintf(stderr, "tallyback-stats: %s\n", ring.note.c_str());
    reading.parts.push_back(std::move(ring.part));

    if (added + ringAdded > 0) {
        // Merged on a thread of its own, a piece or two ahead of the write.
        HistoryMerge merge;
        auto write = [&] {
            startHistoryMerge(merge, bytes.data(), heldCount, reading.parts);
            PiecesAhead ahead;
            startPiecesAhead(ahead, [&merge](std::string& piece) {
                return nextHistoryPiece(merge, piece) ? PieceStep::more : PieceStep::last;
            });
            OutputResult result = writeOutputPieces(
                historyPath, [&ahead](std::string& piece) { return takePiece(ahead, piece); }, {});
            stopPiecesAhead(ahead);
            return result;
        };
        // The written stream stands; one that lost its bet is merged again
        // from the whole reading.
        OutputResult result = streamed && !streamed->abandoned ? *streamed : write();
        DosClose(held);
        // A host that renames no file over one held open (Windows): again,
        // let go.  A run in between may add a call to the old history; the
        // next run takes it from the ring again.
        if (result.verdict == OutputVerdict::failed) result = write();
        if (result.verdict != OutputVerdict::written) return fail(result.message);
    } else {
        DosClose(held);
    }
    std::printf(
        "Imported %s into %s: %s read, %s added, %s left out",
        plural(logs.size(), "caller log").c_str(), historyPath.c_str(),
        plural(counts.read, "session").c_str(), std::to_string(added).c_str(),
        std::to_string(leftOut + counts.listZero + counts.unparsable + counts.undated).c_str());
    std::printf(
        " (%zu already held, %zu on no-show list 0, %zu unparsable, %zu without a real "
        "end date)",
        leftOut, counts.listZero, counts.unparsable, counts.undated);
    if (ring.read)
        std::printf(
            "; from %s, %zu of the ring's calls added (%zu already held, "
            "%zu without a real end date)",
            statsName.c_str(), ringAdded, ringHeld, ring.undated);
    std::printf(".\n");
    if (verdict.damagedRecords > 0) {
        const std::uint64_t d = verdict.damagedRecords;
        const char* s = d == 1 ? "" : "s";
        if (added + ringAdded > 0)
            std::printf("Left out %s damaged record%s of %s: %s.\n", std::to_string(d).c_str(), s,
                        historyPath.c_str(), damageText(verdict).c_str());
        else
            std::printf("%s holds %s damaged record%s, left as %s: %s.\n", historyPath.c_str(),
                        std::to_string(d).c_str(), s, d == 1 ? "it is" : "they are",
                        damageText(verdict).c_str());
    }
    for (std::size_t log = 0; log < logs.size(); ++log) {
        if (plan.cutTails[log] > 0)
            std::printf("%s ends in a record cut short (its last %s), which was not read.\n",
                        logs[log].c_str(), plural(plan.cutTails[log], "byte").c_str());
        if (plan.leadingBytes[log] > 0)
            std::printf("%s begins with %s before its first whole record, not read.\n",
                        logs[log].c_str(), plural(plan.leadingBytes[log], "byte").c_str());
    }
    if (added + ringAdded > 0)
        std::printf(
            "The history as it was is kept as %s: to undo this import, stop every node and\n"
            "rename %s to %s.\n",
            backupPath.c_str(), backupPath.c_str(), historyPath.c_str());
    return kExitDone;
}
