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
    HistoryRead history;
    APIRET rc = ERROR_SHARING_VIOLATION;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        if (attempt > 1) DosSleep(kPauseMs);
        rc = readHistoryFile(path, history);
        if (rc != ERROR_SHARING_VIOLATION && rc != ERROR_LOCK_VIOLATION) break;
    }
    if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND) return seen;
    if (rc != NO_ERROR) {
        seen.note = "cannot read the history " + path + ": " + returnCodeText(rc) +
                    "; only the calls in the ring are shown";
        return seen;
    }
    if (history.verdict.state == HistoryState::Damaged) {
        seen.note = path +
                    " is not a history file, or its header is damaged; only the calls in "
                    "the ring are shown";
        return seen;
    }
    seen.present = true;
    seen.held = history.calls.size();
    // The ring's calls by where they stand, to give the history's their slot
    // and to find the newest the history holds.
    auto key = [](const CallRecord& r) {
        return std::to_string(r.node) + ' ' + std::to_string(r.startDate) + ' ' +
               std::to_string(r.startTime) + ' ' + std::to_string(r.logStart) + ' ' +
               std::to_string(r.logEnd);
    };
    std::unordered_map<std::string, std::size_t> inRing;
    for (std::size_t i = 0; i < ring.size(); ++i) inRing[key(ring[i].record)] = i;
    seen.calls.reserve(history.calls.size() + ring.size());
    std::size_t next = 0;  // the first ring call after the newest the history holds
    const std::size_t tail =
        history.calls.size() > 2 * ring.size() + 2 ? history.calls.size() - 2 * ring.size() - 2 : 0;
    for (std::size_t i = 0; i < history.calls.size(); ++i) {
        // Kept out of the ring is kept out of every list, as before; the
        // history holds it for the totals a rebuild makes.
        if (history.calls[i].flags & HistoryKeptOut) continue;
        StoredCall call{-1, history.calls[i].record};
        if (i >= tail && !inRing.empty()) {
            auto it = inRing.find(key(call.record));
            if (it != inRing.end() && sameSession(ring[it->second].record, call.record)) {
                call.slot = ring[it->second].slot;
                next = std::max(next, it->second + 1);
            }
        }
        seen.calls.push_back(call);
    }
    for (std::size_t i = next; i < ring.size(); ++i) seen.calls.push_back(ring[i]);
    return seen;
}
