#include "viewer/call_feed.h"

#include "stats/history_format.h"

void feedCountedCalls(const ViewInput& input, const std::function<void(const CountedCall&)>& take,
                      const std::function<void()>& forget) {
    if (!input.stream) {
        CallList last;
        if (input.last > 0) last = newest(input.calls, static_cast<std::size_t>(input.last));
        for (const StoredCall* call : input.last > 0 ? last : input.calls)
            take(countedCall(call->record));
        return;
    }
    HistoryStream& stream = *input.stream;
    HistorySeen& seen = *stream.seen;
    const std::vector<StoredCall>& ring = input.file.calls;
    const bool noteSince = stream.selection.since.has_value();
    auto offer = [&](const CallRecord& record) {
        CountedCall call = countedCall(record);
        if (noteSince) widenPeriod(stream.kept, call.start);
        if (inSelection(call.start, stream.selection) && !hiddenCaller(record, stream.filter))
            take(call);
    };
    auto restart = [&] {
        forget();
        stream.kept.reset();
    };
    std::optional<std::size_t> next = scanHistory(
        stream.path, ring, seen,
        [&](const unsigned char* records, std::size_t count) {
            for (std::size_t i = 0; i < count; ++i) {
                const unsigned char* at = records + i * kHistoryRecordSize;
                // Kept out of the ring: out of every view, as of the ring.
                if (!(at[HistoryOffset::flags] & HistoryKeptOut))
                    offer(decodeCallRecord(at + HistoryOffset::record));
            }
        },
        restart);
    for (std::size_t i = next.value_or(0); i < ring.size(); ++i) offer(ring[i].record);
}
