/*
 * Delivers stored calls to the views in two ways: oldest first, one at a time, for counting, or as
 * a short list of the newest. Both take the calls from lists already in memory, or, when
 * input.stream is set, scan the history and add the ring's calls that the scan did not find there.
 * A scan may start over, so what was gathered from it must be dropped through the restart
 * callback. The streamed paths also leave in stream.kept the period of the calls they met when
 * --since is given.
 */
#include "viewer/call_feed.h"

#include <algorithm>
#include <optional>

#include "history/history_calls.h"
#include "platform/processors.h"
#include "stats/history_format.h"

std::size_t countingParts() { return std::clamp<std::size_t>(usableProcessors(), 1, 4); }

std::size_t feedCountedCalls(const ViewInput& input, std::size_t parts,
                             const std::function<void(std::size_t part, const CountedCall&)>& take,
                             const std::function<void()>& forget) {
    if (input.last > 0) {
        // The newest calls are few enough for a single part, so everything goes to part 0 and
        // forget is never needed.
        for (const StoredCall& call :
             newestCalls(input, static_cast<std::size_t>(input.last), nullptr))
            take(0, countedCall(call.record));
        return 1;
    }
    return feedEveryCall(
        input, parts,
        [&](std::size_t part, const CountedCall& call, bool chosen) {
            if (chosen) take(part, call);
        },
        forget);
}

std::size_t feedEveryCall(
    const ViewInput& input, std::size_t parts,
    const std::function<void(std::size_t part, const CountedCall&, bool chosen)>& take,
    const std::function<void()>& forget) {
    if (!input.stream) {
        // input.calls are chosen from these, in their order.
        const std::vector<StoredCall>& every =
            input.history && input.history->present ? input.history->calls : input.file.calls;
        // The chosen calls are pointers into this same list and in its order, so one index moving
        // forward finds them by address, without a search.
        std::size_t next = 0;
        for (const StoredCall& call : every) {
            const bool chosen = next < input.calls.size() && input.calls[next] == &call;
            if (chosen) ++next;
            take(0, countedCall(call.record), chosen);
        }
        return 1;
    }
    HistoryStream& stream = *input.stream;
    const std::vector<StoredCall>& ring = input.file.calls;
    const bool noteSince = stream.selection.since.has_value();
    struct alignas(64) Kept {  // a cache line a part, as in countCalls
        std::optional<CallPeriod> period;
    };
    // At least one place even when parts is 0, because the ring's calls always need a part to go
    // to.
    std::vector<Kept> kept(std::max<std::size_t>(parts, 1));
    auto offer = [&](std::size_t part, const CallRecord& record) {
        CountedCall call = countedCall(record);
        // Widened before the selection is applied, so the period also covers calls that the view
        // leaves out.
        if (noteSince) widenPeriod(kept[part].period, call.start);
        take(part, call,
             inSelection(call.start, stream.selection) && !hiddenCaller(record, stream.filter));
    };
    auto restart = [&] {
        forget();
        std::fill(kept.begin(), kept.end(), Kept{});
    };
    std::optional<HistoryScanned> scanned = scanHistory(
        stream.path, ring, kept.size(), *stream.seen,
        [&](std::size_t part, const unsigned char* records, std::size_t count) {
            for (std::size_t i = 0; i < count; ++i) {
                const unsigned char* at = records + i * kHistoryRecordSize;
                // Kept out of the ring: out of every view, as of the ring.
                if (!(at[HistoryOffset::flags] & HistoryKeptOut))
                    offer(part, decodeCallRecord(at + HistoryOffset::record));
            }
        },
        restart);
    // The ring's remaining calls are newer than the history's, so they join the last part that was
    // used: with 4 parts scanned, part 3. Without a scan everything goes to part 0.
    const std::size_t counted = scanned ? std::max<std::size_t>(scanned->parts, 1) : 1;
    for (std::size_t i = 0; i < ring.size(); ++i)
        if (!scanned || !scanned->ringHeld[i]) offer(counted - 1, ring[i].record);
    stream.kept.reset();
    for (std::size_t p = 0; p < counted; ++p)
        if (const std::optional<CallPeriod>& period = kept[p].period) {
            widenPeriod(stream.kept, period->first);
            widenPeriod(stream.kept, period->last);
        }
    return counted;
}

std::vector<StoredCall> newestCalls(const ViewInput& input, std::size_t count,
                                    const CallerFilter* listed) {
    std::vector<StoredCall> out;
    if (!input.stream) {
        CallList chosen =
            listed ? lastCallers(input.calls, *listed, count) : newest(input.calls, count);
        // lastCallers gives the newest first, while this function returns the oldest first.
        if (listed) std::reverse(chosen.begin(), chosen.end());
        for (const StoredCall* call : chosen) out.push_back(*call);
        return out;
    }
    HistoryStream& stream = *input.stream;
    const std::vector<StoredCall>& ring = input.file.calls;
    const std::optional<CallMinute>& since = stream.selection.since;
    // The history's newest first; whether a call that started by --since
    // was seen (then the note on a --since before every call is settled).
    std::vector<StoredCall> newestFirst;
    // With no --since there is nothing to look for, so the scan may end as soon as enough calls
    // are found.
    bool sinceMet = !since;
    std::optional<CallPeriod> kept;
    auto offer = [&](std::vector<StoredCall>& into, const CallRecord& record, std::int32_t slot) {
        const std::optional<CallMinute> start = callStart(record);
        if (since) {
            widenPeriod(kept, start);
            if (start && *start <= *since) sinceMet = true;
        }
        if (into.size() < count && inSelection(start, stream.selection) &&
            !hiddenCaller(record, stream.filter) && (!listed || listedCaller(record, *listed)))
            into.push_back(StoredCall{slot, record});
    };
    // The record callback answers true while more calls are wanted or no call at or before --since
    // has turned up. The restart callback puts back all three things that offer changes during the
    // scan.
    std::optional<HistoryNewest> scanned = scanHistoryNewest(
        stream.path, ring, count > 0, !stream.fromEnd, *stream.seen,
        [&](const unsigned char* at, std::ptrdiff_t ringAt) {
            // A negative ringAt means the ring does not hold this call, so it gets slot -1.
            const std::int32_t slot = ringAt < 0 ? -1 : ring[static_cast<std::size_t>(ringAt)].slot;
            offer(newestFirst, decodeCallRecord(at + HistoryOffset::record), slot);
            return newestFirst.size() < count || !sinceMet;
        },
        [&] {
            newestFirst.clear();
            sinceMet = !since;
            kept.reset();
        });
    // The ring's calls the history does not hold come after all of its own.
    std::vector<StoredCall> ringFirst;
    // Walked from the newest back, so that when count is reached the older calls are the ones left
    // out.
    for (std::size_t i = ring.size(); i > 0; --i)
        if (!scanned || !scanned->ringHeld[i - 1])
            offer(ringFirst, ring[i - 1].record, ring[i - 1].slot);
    for (const StoredCall& call : newestFirst) {
        if (ringFirst.size() >= count) break;
        ringFirst.push_back(call);
    }
    stream.kept = kept;
    // Both lists run newest first. With count 3, ring calls E, D and history calls C, B, A make E,
    // D, C, returned as C, D, E.
    out.assign(ringFirst.rbegin(), ringFirst.rend());
    return out;
}

// While the list fills, next stays 0, which is the oldest call's place. With wanted 3, adding A,
// B, C, D leaves D, B, C and next at 1, so calls() starts there and gives B, C, D.
void NewestList::add(const CallRecord& record) {
    if (wanted == 0) return;
    if (ring.size() < wanted) {
        ring.push_back(record);
    } else {
        ring[next] = record;
        next = next + 1 == wanted ? 0 : next + 1;
    }
}

// Goes through calls() because later's own ring may start in the middle; adding in age order makes
// the oldest drop out first.
void NewestList::mergeLater(const NewestList& later) {
    for (const StoredCall& call : later.calls()) add(call.record);
}

std::vector<StoredCall> NewestList::calls() const {
    std::vector<StoredCall> out;
    out.reserve(ring.size());
    for (std::size_t i = 0; i < ring.size(); ++i)
        out.push_back(StoredCall{-1, ring[(next + i) % ring.size()]});
    return out;
}
