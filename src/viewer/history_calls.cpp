#include "viewer/history_calls.h"

#include <algorithm>
#include <unordered_map>

#include "platform/return_text.h"
#include "stats/history_file.h"

namespace {

// A node's run holds the history for a moment; a viewer waits up to 10
// seconds for it, as it waits for the statistics file.
constexpr int kAttempts = 41;
constexpr ULONG kPauseMs = 250;

}  // namespace

HistorySeen joinHistory(const std::string& path, const std::vector<StoredCall>& ring) {
    HistorySeen seen;
    seen.path = path;
    HistoryVerdict verdict;
    APIRET rc = ERROR_SHARING_VIOLATION;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        if (attempt > 1) DosSleep(kPauseMs);
        seen.calls.clear();
        rc = readHistoryCalls(path, verdict, seen.calls);
        if (rc != ERROR_SHARING_VIOLATION && rc != ERROR_LOCK_VIOLATION) break;
    }
    if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND) return seen;
    if (rc != NO_ERROR || verdict.state == HistoryState::Damaged) {
        seen.calls.clear();
        seen.note = rc != NO_ERROR ? "cannot read the history " + path + ": " + returnCodeText(rc)
                                   : path + " is not a history file, or its header is damaged";
        seen.note += "; only the calls in the ring are shown";
        return seen;
    }
    seen.present = true;
    seen.held = static_cast<std::size_t>(verdict.soundRecords);
    // The ring's calls by where they stand, to give the history's their slot
    // and to find the newest the history holds.
    auto key = [](const CallRecord& r) {
        return std::to_string(r.node) + ' ' + std::to_string(r.startDate) + ' ' +
               std::to_string(r.startTime) + ' ' + std::to_string(r.logStart) + ' ' +
               std::to_string(r.logEnd);
    };
    std::unordered_map<std::string, std::size_t> inRing;
    for (std::size_t i = 0; i < ring.size(); ++i) inRing[key(ring[i].record)] = i;
    std::size_t next = 0;  // the first ring call after the newest the history holds
    const std::size_t tail =
        seen.calls.size() > 2 * ring.size() + 2 ? seen.calls.size() - 2 * ring.size() - 2 : 0;
    for (std::size_t i = tail; i < seen.calls.size() && !inRing.empty(); ++i) {
        StoredCall& call = seen.calls[i];
        auto it = inRing.find(key(call.record));
        if (it != inRing.end() && sameSession(ring[it->second].record, call.record)) {
            call.slot = ring[it->second].slot;
            next = std::max(next, it->second + 1);
        }
    }
    seen.calls.reserve(seen.calls.size() + ring.size() - std::min(next, ring.size()));
    for (std::size_t i = next; i < ring.size(); ++i) seen.calls.push_back(ring[i]);
    return seen;
}
