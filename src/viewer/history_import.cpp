// The history is replaced whole: the merged history is written beside it,
// synced and renamed over it, while the old one is held open exclusively, so
// that a node's run meanwhile leaves its call to the next run's catch-up
// (where the host renames nothing over a file held open, the hold is let go
// first).  An import stopped at any moment leaves the history as it was.
#include "viewer/history_import.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <unordered_set>

#include "callerlog/event_lines.h"
#include "callerlog/log_sessions.h"
#include "platform/host.h"
#include "platform/output_file.h"
#include "platform/return_text.h"
#include "platform/text_file.h"
#include "record/decimal.h"
#include "screening/noshow_lists.h"
#include "stats/history_file.h"
#include "viewer/civil_date.h"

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

// The credit divisor a run would use: line 221 of the board configuration
// that PCBDAT names, its value / 10, and 1 where that is 0 or there is none.
std::int32_t creditDivisor() {
    const char* pcbdat = std::getenv("PCBDAT");
    TextFile file;
    if (pcbdat == nullptr || !openTextFile(file, pcbdat)) return 1;
    char line[256] = {};
    bool read = true;
    for (int n = 1; n <= 221 && read; ++n) read = readTextLine(file, line, sizeof line);
    closeTextFile(file);
    std::int32_t divisor = read ? decimalValue(line) / 10 : 0;
    return divisor == 0 ? 1 : divisor;
}

APIRET readWholeFile(const std::string& name, std::vector<unsigned char>& bytes) {
    HFILE file = 0;
    ULONG action = 0;
    APIRET rc = DosOpen(name.c_str(), &file, &action, 0, FILE_NORMAL,
                        OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                        OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, nullptr);
    if (rc != NO_ERROR) return rc;
    std::uint64_t size = 0;
    rc = historyFileSize(file, &size);
    if (rc == NO_ERROR) {
        bytes.resize(static_cast<std::size_t>(size));
        rc = historyReadAt(file, 0, bytes.data(), bytes.size());
    }
    DosClose(file);
    return rc;
}

struct Counts {
    std::size_t read = 0, added = 0, held = 0, listZero = 0, unparsable = 0, undated = 0;
};

// A session as a run would store it: its files sized, the lists applied.
// False when list 0 names the user (a run ends there, storing nothing).
bool screened(LogSession& session, const NoShowLists& lists, HistoryCall& call) {
    CallRecord& record = session.state.record;
    for (const TransferFile& transfer : session.transfers) {
        FILESTATUS3 info;
        if (DosQueryPathInfo(transfer.path.c_str(), FIL_STANDARD, &info, sizeof info) == NO_ERROR)
            countTransfer(record, transfer.received, static_cast<std::int32_t>(info.cbFile));
    }
    session.state.noShowIndex = noShowListOf(lists, record);
    if (session.state.noShowIndex == 0) return false;
    call.flags = HistoryImported;
    if (session.state.noShowIndex == 1)
        call.flags |= HistoryKeptOut;
    else
        record.noShow = session.state.noShowIndex;
    call.record = record;
    return true;
}

// Where a session stands, every field sameSession compares, for a set of them.
struct SessionKey {
    std::uint64_t words[4];
    bool operator==(const SessionKey& o) const { return std::equal(words, words + 4, o.words); }
};

SessionKey sessionKey(const CallRecord& r) {
    auto u16 = [](std::int16_t v) {
        return static_cast<std::uint64_t>(static_cast<std::uint16_t>(v));
    };
    auto u32 = [](std::int32_t v) {
        return static_cast<std::uint64_t>(static_cast<std::uint32_t>(v));
    };
    return SessionKey{{u16(r.node) << 16 | u16(r.type), u32(r.startDate) << 32 | u32(r.startTime),
                       u32(r.endDate) << 32 | u32(r.endTime),
                       std::uint64_t{r.logStart} << 32 | r.logEnd}};
}

struct SessionKeyHash {
    std::size_t operator()(const SessionKey& k) const {
        std::uint64_t h = 0x9E3779B97F4A7C15u;
        for (std::uint64_t w : k.words) h = (h ^ w) * 0xBF58476D1CE4E5B9u, h ^= h >> 31;
        return static_cast<std::size_t>(h);
    }
};

// A call with the minute its session ended, for merging in end order; a
// call without a real end sorts first, as it cannot be placed.
struct Placed {
    std::int64_t end = 0;
    HistoryCall call;
};

Placed placed(const HistoryCall& call) { return Placed{callEnd(call.record).value_or(0), call}; }

bool endsBefore(const Placed& a, const Placed& b) { return a.end < b.end; }

std::string plural(std::size_t n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

}  // namespace

int importCallerLogs(const std::string& historyPath, const std::vector<std::string>& logs,
                     int node) {
    for (const std::string& log : logs)
        if (node == 0 && nodeFromName(log) == 0)
            return fail("cannot tell the node of " + log +
                            " from its name (CALLER3 is node 3); give it with --node N",
                        kExitUsage);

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
    if (rc != NO_ERROR) return fail("cannot open " + historyPath + ": " + returnCodeText(rc));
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
        return fail(historyPath + " is not a history file, or its header is damaged");
    }
    std::vector<HistoryCall> history(static_cast<std::size_t>(verdict.soundRecords));
    for (std::size_t i = 0; i < history.size(); ++i)
        decodeHistoryRecord(bytes.data() + historyRecordOffset(i), &history[i]);

    std::unordered_set<SessionKey, SessionKeyHash> keys;
    keys.reserve(history.size() * 2 + 1024);
    for (const HistoryCall& call : history) keys.insert(sessionKey(call.record));
    const std::int32_t divisor = creditDivisor();
    const NoShowLists lists = loadNoShowLists();
    Counts counts;
    std::vector<Placed> added;
    for (const std::string& log : logs) {
        std::vector<unsigned char> text;
        rc = readWholeFile(log, text);
        if (rc != NO_ERROR) {
            DosClose(held);
            return fail("cannot read " + log + ": " + returnCodeText(rc) +
                        "; the history is left as it was");
        }
        const int logNode = node != 0 ? node : nodeFromName(log);
        std::vector<LogSession> sessions =
            logSessions(text.data(), text.size(), static_cast<std::int16_t>(logNode), divisor);
        // A long log shows how far it has come, on a terminal only.
        const bool progress = standardErrorIsTerminal() && sessions.size() >= 10000;
        std::size_t done = 0;
        for (LogSession& session : sessions) {
            if (progress && ++done % 10000 == 0)
                std::fprintf(stderr, "\rtallyback-stats: %s: %zu of %zu sessions", log.c_str(),
                             done, sessions.size());
            ++counts.read;
            HistoryCall call;
            if (session.result != LoggedSession::Read) {
                ++counts.unparsable;
            } else if (!callEnd(session.state.record)) {
                ++counts.undated;
            } else if (!screened(session, lists, call)) {
                ++counts.listZero;
            } else if (!keys.insert(sessionKey(call.record)).second) {
                ++counts.held;
            } else {
                added.push_back(placed(call));
            }
        }
    }
    if (standardErrorIsTerminal() && counts.read >= 10000) std::fprintf(stderr, "\n");
    std::stable_sort(added.begin(), added.end(), endsBefore);
    counts.added = added.size();

    if (!added.empty()) {
        std::vector<Placed> kept;
        kept.reserve(history.size());
        for (const HistoryCall& call : history) kept.push_back(placed(call));
        std::vector<Placed> both;
        both.reserve(kept.size() + added.size());
        std::merge(kept.begin(), kept.end(), added.begin(), added.end(), std::back_inserter(both),
                   endsBefore);
        std::vector<HistoryCall> merged;
        merged.reserve(both.size());
        for (const Placed& p : both) merged.push_back(p.call);
        std::vector<unsigned char> out = encodeHistoryCalls(merged);
        out.insert(out.begin(), kHistoryHeaderSize, 0);
        encodeHistoryHeader(out.data());
        const std::string bytes(out.begin(), out.end());
        std::string error;
        bool written = writeOutputFile(historyPath, bytes, error);
        DosClose(held);
        // A host that renames no file over one held open (Windows): again,
        // let go.  A run in between may add a call to the old history; the
        // next run takes it from the ring again.
        if (!written) written = writeOutputFile(historyPath, bytes, error);
        if (!written) return fail(error);
    } else {
        DosClose(held);
    }
    std::printf(
        "Imported %s into %s: %s read, %s added, %s left out",
        plural(logs.size(), "caller log").c_str(), historyPath.c_str(),
        plural(counts.read, "session").c_str(), std::to_string(counts.added).c_str(),
        std::to_string(counts.held + counts.listZero + counts.unparsable + counts.undated).c_str());
    std::printf(
        " (%zu already held, %zu on no-show list 0, %zu unparsable, %zu without a real "
        "end date).\n",
        counts.held, counts.listZero, counts.unparsable, counts.undated);
    return kExitDone;
}
