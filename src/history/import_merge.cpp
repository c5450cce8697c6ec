/*
 * Leaves out imported calls that the history holds or that were read twice, then merges the rest
 * with the held records into a new history, given out in pieces. Sessions are compared by a key
 * packed from their record, and the held keys must be sorted before marking. Marks must be set
 * before startHistoryMerge, which stands each run at its first call not left out. A heap then
 * offers the earliest call among the runs, and nextHistoryPiece weighs it against the current held
 * record. The merge points into the parts and the held reader, so both must stay in place until
 * the last piece.
 */
#include "history/import_merge.h"

#include <algorithm>
#include <climits>
#include <map>

#include "history/work_threads.h"
#include "record/civil_date.h"
#include "util/coding.h"

// nodeType is compared first so that sorted keys of one node and type stand together, which
// otherNodeCalls needs for its stretches.
bool HeldSessions::Key::operator<(const Key& o) const {
    if (nodeType != o.nodeType) return nodeType < o.nodeType;
    if (start != o.start) return start < o.start;
    if (end != o.end) return end < o.end;
    return log < o.log;
}

bool HeldSessions::Key::operator==(const Key& o) const {
    return nodeType == o.nodeType && start == o.start && end == o.end && log == o.log;
}

HeldSessions::Key sessionKeyOf(const unsigned char record[kCallRecordSize]) {
    auto pair = [record](std::size_t high, std::size_t low) {
        // Widened to 64 bits before the shift, so the high field is not lost: a date of 2 and a
        // time of 5 give 2 * 2^32 + 5.
        return std::uint64_t{decodeFixed32(record + high)} << 32 | decodeFixed32(record + low);
    };
    return HeldSessions::Key{decodeFixed32(record),
                             pair(CallRecordOffset::startDate, CallRecordOffset::startTime),
                             pair(CallRecordOffset::endDate, CallRecordOffset::endTime),
                             pair(CallRecordOffset::logStart, CallRecordOffset::logEnd)};
}

HeldSessions::Key butNode(HeldSessions::Key key) {
    key.nodeType &= ~std::uint64_t{0xFFFF};  // the node; above it, the type
    return key;
}

bool holds(const HeldSessions& held, const unsigned char record[kCallRecordSize]) {
    const HeldSessions::Key key = sessionKeyOf(record);
    // Needs held.keys sorted by Key's operator<; a key appended without sorting again may be
    // missed.
    return std::binary_search(held.keys.begin(), held.keys.end(), key);
}

std::size_t markLeftOut(std::vector<ImportPart>& parts, const std::vector<std::int16_t>& logNodes,
                        const HeldSessions& held) {
    if (!held.keys.empty())
        runTasks(parts.size(), [&](std::size_t i) {
            for (ImportedCall& call : parts[i].calls)
                if (holds(held, call.record)) call.leftOut = true;
        });
    // Only logs of one node can hold the same session: their calls are
    // sorted together, the first read of each session kept.
    std::map<std::int16_t, int> logsOfNode;
    // With logs of nodes 1, 2 and 1, the first and third share a node and the second needs no
    // sorting.
    for (std::int16_t node : logNodes) ++logsOfNode[node];
    std::vector<bool> shares(logNodes.size());
    bool anyShared = false;
    for (std::size_t log = 0; log < logNodes.size(); ++log)
        anyShared |= shares[log] = logsOfNode[logNodes[log]] > 1;
    if (held.keys.empty() && !anyShared) return 0;
    struct Read {
        HeldSessions::Key key;
        std::size_t order;
        ImportedCall* call;
    };
    std::vector<Read> shared;
    // Counted over all calls, shared or not, so that among equal keys the sort puts the one read
    // first in front.
    std::size_t order = 0;
    for (ImportPart& part : parts)
        for (ImportedCall& call : part.calls) {
            if (shares[part.log]) shared.push_back(Read{sessionKeyOf(call.record), order, &call});
            ++order;
        }
    std::sort(shared.begin(), shared.end(), [](const Read& a, const Read& b) {
        return a.key == b.key ? a.order < b.order : a.key < b.key;
    });
    // Of three equal keys the second and third are marked, each against its neighbour; the first
    // keeps whatever mark the held lookup gave it.
    for (std::size_t i = 1; i < shared.size(); ++i)
        if (shared[i].key == shared[i - 1].key) shared[i].call->leftOut = true;
    // Counted once all marking is done, so a call both held and read twice counts once.
    std::size_t leftOut = 0;
    for (const ImportPart& part : parts)
        for (const ImportedCall& call : part.calls) leftOut += call.leftOut ? 1 : 0;
    return leftOut;
}

std::size_t markRingLeftOut(ImportPart& ring, const HeldSessions& held) {
    std::vector<HeldSessions::Key> seen;
    std::size_t leftOut = 0;
    for (ImportedCall& call : ring.calls) {
        const HeldSessions::Key key = sessionKeyOf(call.record);
        call.leftOut =
            holds(held, call.record) || std::find(seen.begin(), seen.end(), key) != seen.end();
        // Added after the search, or the call would find itself and be left out.
        seen.push_back(key);
        leftOut += call.leftOut ? 1 : 0;
    }
    return leftOut;
}

std::int64_t endOfRecord(const unsigned char record[kCallRecordSize]) {
    CallRecord r;
    r.endDate = decodeSigned32(record + CallRecordOffset::endDate);
    r.endTime = decodeSigned32(record + CallRecordOffset::endTime);
    return callEnd(r).value_or(0);
}

namespace {

bool over(const MergeRun& run) { return run.part == run.parts.size(); }

// Valid only when the run is not over and call is within its part, which skipLeftOut ensures.
const ImportedCall& current(const MergeRun& run) { return run.parts[run.part]->calls[run.call]; }

void skipLeftOut(MergeRun& run) {
    while (!over(run)) {
        if (run.call == run.parts[run.part]->calls.size()) {
            ++run.part;
            run.call = 0;
        } else if (current(run).leftOut) {
            ++run.call;
        } else {
            return;
        }
    }
}

void pushNext(HistoryMerge& merge, std::size_t run) {
    if (over(merge.runs[run])) return;
    // Ends are paired with the run's index, so on equal ends the lower run, made of earlier parts,
    // goes first.
    merge.next.push_back(NextCall{current(merge.runs[run]).end, run});
    std::push_heap(merge.next.begin(), merge.next.end(), kLater);
}

// The top run has moved on: its next call takes its place in the heap, or
// it leaves the heap, sifted down once.
void replaceTop(HistoryMerge& merge, std::size_t run) {
    std::vector<NextCall>& heap = merge.next;
    if (over(merge.runs[run])) {
        std::pop_heap(heap.begin(), heap.end(), kLater);
        heap.pop_back();
        return;
    }
    replaceHeapTop(heap, NextCall{current(merge.runs[run]).end, run});
}

}  // namespace

void replaceHeapTop(std::vector<NextCall>& heap, NextCall moved) {
    std::size_t at = 0;
    for (;;) {
        std::size_t child = 2 * at + 1;
        if (child >= heap.size()) break;
        // The smaller child moves up, or the heap order would break. With (3,0), (5,1), (4,2) and
        // moved (6,0), (4,2) rises to the top and (6,0) takes its place. The heap must not be
        // empty.
        if (child + 1 < heap.size() && heap[child + 1] < heap[child]) ++child;
        if (!(heap[child] < moved)) break;
        heap[at] = heap[child];
        at = child;
    }
    heap[at] = moved;
}

void startHistoryMerge(HistoryMerge& merge, HeldRecords& held, std::vector<ImportPart>& parts) {
    runTasks(parts.size(), [&parts](std::size_t i) {
        std::vector<ImportedCall>& calls = parts[i].calls;
        auto byEnd = [](const ImportedCall& a, const ImportedCall& b) { return a.end < b.end; };
        if (!std::is_sorted(calls.begin(), calls.end(), byEnd))
            std::stable_sort(calls.begin(), calls.end(), byEnd);
    });
    merge = HistoryMerge{};
    merge.held = &held;
    // Parts that follow on in order of end are one run: fewer runs to merge.
    std::int64_t last = INT64_MIN;
    for (const ImportPart& part : parts) {
        if (part.calls.empty()) continue;
        // Parts with ends 10 to 20 and 20 to 30 make one run; a next part starting at 15 opens
        // another, since 15 is below 30. Left-out calls count here too.
        if (merge.runs.empty() || part.calls.front().end < last) merge.runs.emplace_back();
        merge.runs.back().parts.push_back(&part);
        last = part.calls.back().end;
    }
    for (std::size_t r = 0; r < merge.runs.size(); ++r) {
        skipLeftOut(merge.runs[r]);
        pushNext(merge, r);
    }
}

PieceStep nextHistoryPiece(HistoryMerge& merge, std::string& piece) {
    // Within the 1 MiB a write takes at a time, the header included.
    constexpr std::size_t kPieceRecords = ((1u << 20) - kHistoryHeaderSize) / kHistoryRecordSize;
    auto put = [&piece](const unsigned char* record) {
        piece.append(reinterpret_cast<const char*>(record), kHistoryRecordSize);
    };
    piece.reserve(kHistoryHeaderSize + kPieceRecords * kHistoryRecordSize);
    if (!merge.begun) {
        piece.resize(kHistoryHeaderSize);
        encodeHistoryHeader(reinterpret_cast<unsigned char*>(piece.data()));
        merge.begun = true;
    }
    for (std::size_t n = 0; n < kPieceRecords; ++n) {
        const unsigned char* held = heldRecord(*merge.held);
        // Checked before a null record is taken as the end, so that a failed read cannot finish
        // the history short.
        if (!merge.held->failure.empty()) return PieceStep::giveUp;
        const std::int64_t end = held != nullptr ? endOfRecord(held) : INT64_MAX;
        // Strictly earlier, so a held record goes first on a tie: calls ending at 99 and 100 go
        // before and after a held one ending at 100.
        if (!merge.next.empty() && merge.next.front().first < end) {
            const std::size_t r = merge.next.front().second;
            MergeRun& run = merge.runs[r];
            put(current(run).record);
            ++run.call;
            // The run must stand at its next call to go in before replaceTop reads that call's end
            // for the heap.
            skipLeftOut(run);
            replaceTop(merge, r);
        } else if (held != nullptr) {
            put(held);
            passHeldRecord(*merge.held);
        } else {
            return PieceStep::last;
        }
    }
    // Looks ahead when the piece is full, so that records running out exactly there give last and
    // not a further empty piece.
    const bool heldLeft = heldRecord(*merge.held) != nullptr;
    if (!merge.held->failure.empty()) return PieceStep::giveUp;
    return heldLeft || !merge.next.empty() ? PieceStep::more : PieceStep::last;
}
