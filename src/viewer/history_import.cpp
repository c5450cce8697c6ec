// The history is replaced whole: the merged history is written beside it,
// synced and renamed over it, while the old one is held open exclusively, so
// that a node's run meanwhile leaves its call to the next run's catch-up
// (where the host renames nothing over a file held open, the hold is let go
// first).  An import stopped at any moment leaves the history as it was.
#include "viewer/history_import.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "callerlog/event_lines.h"
#include "callerlog/log_sessions.h"
#include "platform/host.h"
#include "platform/output_file.h"
#include "platform/return_text.h"
#include "platform/text_file.h"
#include "record/decimal.h"
#include "screening/noshow_lists.h"
#include "stats/history_file.h"
#include "util/coding.h"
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

// Where a session stands, every field sameSession compares, read from a
// call record's stored bytes, for sorting and searching.
using SessionKey = std::array<std::uint64_t, 3>;

SessionKey sessionKey(const unsigned char* record) {
    return SessionKey{std::uint64_t{decodeFixed32(record)},
                      std::uint64_t{decodeFixed32(record + CallRecordOffset::startDate)} << 32 |
                          decodeFixed32(record + CallRecordOffset::startTime),
                      std::uint64_t{decodeFixed32(record + CallRecordOffset::endDate)} << 32 |
                          decodeFixed32(record + CallRecordOffset::endTime)};
}

// The log offsets complete the key.
std::uint64_t logKey(const unsigned char* record) {
    return std::uint64_t{decodeFixed32(record + CallRecordOffset::logStart)} << 32 |
           decodeFixed32(record + CallRecordOffset::logEnd);
}

struct Keyed {
    SessionKey key;
    std::uint64_t log = 0;
    std::size_t index = 0;  // in the order read
    bool operator<(const Keyed& o) const {
        return key != o.key ? key < o.key : log != o.log ? log < o.log : index < o.index;
    }
    bool sameAs(const Keyed& o) const { return key == o.key && log == o.log; }
};

Keyed keyed(const unsigned char* record, std::size_t index) {
    return Keyed{sessionKey(record), logKey(record), index};
}

// The minute a stored record's session ended; a record without a real end
// sorts first, as it cannot be placed.
std::int64_t endOf(const unsigned char* record) {
    CallRecord r;
    r.endDate = decodeSigned32(record + CallRecordOffset::endDate);
    r.endTime = decodeSigned32(record + CallRecordOffset::endTime);
    return callEnd(r).value_or(0);
}

// A session read from a log, its record's bytes and where it ended.
struct Added {
    std::int64_t end = 0;
    unsigned char record[kCallRecordSize];
    std::uint8_t flags = 0;
};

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
    const std::size_t heldCount = static_cast<std::size_t>(verdict.soundRecords);
    auto heldRecord = [&](std::size_t i) { return bytes.data() + historyRecordOffset(i); };
    std::vector<Keyed> heldKeys;
    heldKeys.reserve(heldCount);
    for (std::size_t i = 0; i < heldCount; ++i) heldKeys.push_back(keyed(heldRecord(i), i));
    std::sort(heldKeys.begin(), heldKeys.end());

    const std::int32_t divisor = creditDivisor();
    const NoShowLists lists = loadNoShowLists();
    Counts counts;
    std::vector<Added> added;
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
            } else {
                Added a;
                encodeCallRecord(call.record, a.record);
                a.end = *callEnd(call.record);
                a.flags = call.flags;
                added.push_back(a);
            }
        }
    }
    if (standardErrorIsTerminal() && counts.read >= 10000) std::fprintf(stderr, "\n");

    // Left out: what the history holds, and a session read twice (a log
    // named twice, or two copies of one).
    std::vector<Keyed> newKeys;
    newKeys.reserve(added.size());
    for (std::size_t i = 0; i < added.size(); ++i) newKeys.push_back(keyed(added[i].record, i));
    std::sort(newKeys.begin(), newKeys.end());
    std::vector<bool> leftOut(added.size(), false);
    for (std::size_t i = 0; i < newKeys.size(); ++i) {
        auto at = std::lower_bound(heldKeys.begin(), heldKeys.end(),
                                   Keyed{newKeys[i].key, newKeys[i].log, 0});
        bool inHistory = at != heldKeys.end() && at->sameAs(newKeys[i]);
        if (inHistory || (i > 0 && newKeys[i].sameAs(newKeys[i - 1])))
            leftOut[newKeys[i].index] = true;
    }
    std::vector<Added> adding;
    adding.reserve(added.size());
    for (std::size_t i = 0; i < added.size(); ++i) {
        if (leftOut[i])
            ++counts.held;
        else
            adding.push_back(added[i]);
    }
    std::stable_sort(adding.begin(), adding.end(),
                     [](const Added& a, const Added& b) { return a.end < b.end; });
    counts.added = adding.size();

    if (!adding.empty()) {
        // The calls held keep their order and their bytes; each new one goes
        // before the first held call that ended later.
        std::string out(kHistoryHeaderSize, '\0');
        out.reserve(historyRecordOffset(heldCount + adding.size()));
        encodeHistoryHeader(reinterpret_cast<unsigned char*>(out.data()));
        unsigned char record[kHistoryRecordSize];
        std::size_t next = 0;
        for (std::size_t i = 0; i <= heldCount; ++i) {
            const std::int64_t end = i < heldCount ? endOf(heldRecord(i)) : INT64_MAX;
            for (; next < adding.size() && adding[next].end < end; ++next) {
                encodeHistoryRecordFrom(adding[next].record, adding[next].flags, record);
                out.append(reinterpret_cast<const char*>(record), kHistoryRecordSize);
            }
            if (i < heldCount)
                out.append(reinterpret_cast<const char*>(heldRecord(i)), kHistoryRecordSize);
        }
        OutputResult result = writeOutputFile(historyPath, out, {});
        DosClose(held);
        // A host that renames no file over one held open (Windows): again,
        // let go.  A run in between may add a call to the old history; the
        // next run takes it from the ring again.
        if (result.verdict == OutputVerdict::failed) result = writeOutputFile(historyPath, out, {});
        if (result.verdict != OutputVerdict::written) return fail(result.message);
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
