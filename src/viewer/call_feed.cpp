#include "viewer/call_feed.h"

#include <algorithm>
#include <optional>

#include "platform/processors.h"
#include "stats/history_format.h"

std::size_t countingParts() { return std::clamp<std::size_t>(usableProcessors(), 1, 4); }

std::size_t feedCountedCalls(const ViewInput& input, std::size_t parts,
                             const std::function<void(std::size_t part, const CountedCall&)>& take,
                             const std::function<void()>& forget) {
    if (!input.stream) {
        CallList last;
        if (input.last > 0) last = newest(input.calls, static_cast<std::size_t>(input.last));
        for (const StoredCall* call : input.last > 0 ? last : input.calls)
            take(0, countedCall(call->record));
        return 1;
    }
    HistoryStream& stream = *input.stream;
    const std::vector<StoredCall>& ring = input.file.calls;
    const bool noteSince = stream.selection.since.has_value();
    struct alignas(64) Kept {  // a cache line a part, as in countCalls
        std::optional<CallPeriod> period;
    };
    std::vector<Kept> kept(std::max<std::size_t>(parts, 1));
    auto offer = [&](std::size_t part, const CallRecord& record) {
        CountedCall call = countedCall(record);
        if (noteSince) widenPeriod(kept[part].period, call.start);
        if (inSelection(call.start, stream.selection) && !hiddenCaller(record, stream.filter))
            take(part, call);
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
