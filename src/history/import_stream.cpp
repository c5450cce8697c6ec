#include "history/import_stream.h"

#include <algorithm>
#include <climits>
#include <functional>

#include "history/import_merge.h"

namespace {

constexpr std::size_t kNone = SIZE_MAX;

// The heap (NextCall, import_merge.h) takes parts where the full merge takes
// runs: the same order, in which a part's calls keep theirs.

void skipLeftOut(StreamMerge& merge, std::size_t part) {
    const StreamMerge::Span& span = merge.spans[part];
    std::size_t& at = merge.at[part];
    while (at < span.count && span.calls[at].leftOut) ++at;
}

enum class Join { joined, done, lost, waiting };

// Puts log's next part with a call into the heap, waiting for it to be read
// when wait; lost when it holds a call that ended before one written.
Join joinLog(StreamMerge& merge, std::size_t log, bool wait) {
    for (;;) {
        const std::size_t part = merge.nextPart[log];
        if (part == merge.partLog.size() || merge.partLog[part] != log) return Join::done;
        {
            std::unique_lock<std::mutex> lock(merge.mutex);
            if (wait)
                merge.changed.wait(lock, [&] { return merge.givenUp || merge.spans[part].ready; });
            if (merge.givenUp) return Join::lost;
            if (!merge.spans[part].ready) return Join::waiting;
        }
        skipLeftOut(merge, part);
        if (merge.at[part] == merge.spans[part].count) {
            ++merge.nextPart[log];
            continue;
        }
        const NextCall first{merge.spans[part].calls[merge.at[part]].end, part};
        if ((merge.anyWritten && first < merge.last) || first.first < merge.heldPassed)
            return Join::lost;
        merge.logJoined[log] = part;
        merge.next.push_back(first);
        std::push_heap(merge.next.begin(), merge.next.end(), kLater);
        return Join::joined;
    }
}

// The top part has moved on: its next call takes its place in the heap, or
// it leaves the heap, sifted down once.  Gives the part when it left.
std::size_t replaceTop(StreamMerge& merge, std::size_t part) {
    std::vector<NextCall>& heap = merge.next;
    if (merge.at[part] == merge.spans[part].count) {
        std::pop_heap(heap.begin(), heap.end(), kLater);
        heap.pop_back();
        return part;
    }
    replaceHeapTop(heap, NextCall{merge.spans[part].calls[merge.at[part]].end, part});
    return kNone;
}

}  // namespace

void startStreamMerge(StreamMerge& merge, HeldRecords& held, const std::vector<PartPlan>& parts,
                      std::size_t logs) {
    merge.held = &held;
    merge.spans.assign(parts.size() + 1, StreamMerge::Span{});
    merge.at.assign(parts.size() + 1, 0);
    merge.partLog.clear();
    for (const PartPlan& plan : parts) merge.partLog.push_back(plan.log);
    merge.partLog.push_back(logs);
    merge.nextPart.assign(logs + 1, 0);
    for (std::size_t part = parts.size() + 1; part-- > 0;)
        merge.nextPart[merge.partLog[part]] = part;
    merge.logJoined.assign(logs + 1, kNone);
}

void streamPartRead(StreamMerge& merge, std::size_t index, ImportPart& part, bool read) {
    std::vector<ImportedCall>& calls = part.calls;
    auto byEnd = [](const ImportedCall& a, const ImportedCall& b) { return a.end < b.end; };
    if (read && !std::is_sorted(calls.begin(), calls.end(), byEnd))
        std::stable_sort(calls.begin(), calls.end(), byEnd);
    std::lock_guard<std::mutex> lock(merge.mutex);
    merge.spans[index] = StreamMerge::Span{calls.data(), calls.size(), true};
    if (!read) merge.givenUp = true;
    merge.changed.notify_all();
}

void streamRingRead(StreamMerge& merge, ImportPart& ring) {
    streamPartRead(merge, merge.spans.size() - 1, ring, true);
}

void streamGiveUp(StreamMerge& merge) {
    std::lock_guard<std::mutex> lock(merge.mutex);
    merge.givenUp = true;
    merge.changed.notify_all();
}

PieceStep nextStreamPiece(StreamMerge& merge, std::string& piece) {
    // Within the 1 MiB a write takes at a time, the header included.
    constexpr std::size_t kPieceRecords = ((1u << 20) - kHistoryHeaderSize) / kHistoryRecordSize;
    auto put = [&piece](const unsigned char* record) {
        piece.append(reinterpret_cast<const char*>(record), kHistoryRecordSize);
    };
    piece.reserve(kHistoryHeaderSize + kPieceRecords * kHistoryRecordSize);
    const std::size_t logs = merge.nextPart.size() - 1;
    if (!merge.begun) {
        piece.resize(kHistoryHeaderSize);
        encodeHistoryHeader(reinterpret_cast<unsigned char*>(piece.data()));
        merge.begun = true;
        for (std::size_t log = 0; log < logs; ++log)
            if (joinLog(merge, log, true) == Join::lost) return PieceStep::giveUp;
    }
    // The ring joins when it is there; it is waited for only at the end.
    bool ringOut = merge.logJoined[logs] != kNone || merge.nextPart[logs] == merge.spans.size();
    if (!ringOut) {
        const Join join = joinLog(merge, logs, false);
        if (join == Join::lost) return PieceStep::giveUp;
        ringOut = join != Join::waiting;
    }
    for (std::size_t n = 0; n < kPieceRecords; ++n) {
        // The logs are used up: the ring is waited for, and where nothing
        // new goes in, nothing more is written (an import again adds nothing).
        if (merge.next.empty() && !ringOut) {
            ringOut = true;
            if (joinLog(merge, logs, true) == Join::lost) return PieceStep::giveUp;
        }
        if (merge.next.empty() && merge.added == 0) return PieceStep::giveUp;
        const unsigned char* held = heldRecord(*merge.held);
        if (!merge.held->failure.empty()) return PieceStep::giveUp;
        const std::int64_t end = held != nullptr ? endOfRecord(held) : INT64_MAX;
        if (!merge.next.empty() && merge.next.front().first < end) {
            const NextCall top = merge.next.front();
            const std::size_t part = top.second;
            put(merge.spans[part].calls[merge.at[part]].record);
            merge.last = top;
            merge.anyWritten = true;
            ++merge.added;
            ++merge.at[part];
            skipLeftOut(merge, part);
            if (replaceTop(merge, part) == kNone) continue;
            const std::size_t log = merge.partLog[part];
            merge.logJoined[log] = kNone;
            ++merge.nextPart[log];
            if (joinLog(merge, log, true) == Join::lost) return PieceStep::giveUp;
        } else if (held != nullptr) {
            put(held);
            merge.heldPassed = std::max(merge.heldPassed, end);
            passHeldRecord(*merge.held);
        } else {
            return PieceStep::last;
        }
    }
    return PieceStep::more;
}
