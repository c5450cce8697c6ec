/*
 * Hands calls to a callback one by one, either from a list already made or from the history as it
 * is scanned, followed by the ring's calls the history lacks. Both sources of a streamed run pass
 * through the same offer step, so selection and hiding apply to them alike.
 */
#include "viewer/export_feed.h"

#include <optional>

#include "history/history_calls.h"
#include "stats/history_format.h"

void feedExportedCalls(const ViewInput& input, const std::function<void(const StoredCall&)>& take,
                       const std::function<void()>& forget) {
    if (!input.stream) {
        for (const StoredCall* call : input.calls) take(*call);
        return;
    }
    HistoryStream& stream = *input.stream;
    const std::vector<StoredCall>& ring = input.file.calls;
    const bool noteSince = stream.selection.since.has_value();
    std::optional<CallPeriod> kept;
    auto offer = [&](const StoredCall& call) {
        const std::optional<CallMinute> start = callStart(call.record);
        // Noted before the selection is applied, so kept also covers calls that since leaves out.
        if (noteSince) widenPeriod(kept, start);
        if (inSelection(start, stream.selection) && !hiddenCaller(call.record, stream.filter))
            take(call);
    };
    // The history's calls that the ring holds too are found as joinRing
    // finds them, and keep their ring slot.
    const RingJoin join(ring);
    // One object is reused for every history call, so take must copy whatever it wants to keep
    // beyond its return.
    StoredCall call;
    std::optional<HistoryScanned> scanned = scanHistory(
        stream.path, ring, 1, *stream.seen,
        [&](std::size_t, const unsigned char* records, std::size_t count) {
            for (std::size_t i = 0; i < count; ++i) {
                const unsigned char* at = records + i * kHistoryRecordSize;
                // Kept out of the ring: out of every view, as of the ring.
                if (at[HistoryOffset::flags] & HistoryKeptOut) continue;
                const unsigned char* record = at + HistoryOffset::record;
                const std::ptrdiff_t inRing = join.find(record);
                call.slot = inRing < 0 ? -1 : ring[static_cast<std::size_t>(inRing)].slot;
                call.record = decodeCallRecord(record);
                offer(call);
            }
        },
        [&] {
            // Whatever was noted from the history is dropped along with what the receiver
            // gathered.
            kept.reset();
            forget();
        });
    // ringHeld runs parallel to ring. Skipping the calls it marks keeps them from being listed
    // twice; without a scan result the whole ring is offered.
    for (std::size_t i = 0; i < ring.size(); ++i)
        if (!scanned || !scanned->ringHeld[i]) offer(ring[i]);
    stream.kept = kept;
}
