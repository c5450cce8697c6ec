#include "history/stats_rebuild.h"

#include <ctime>
#include <optional>

#include "history/day_clock.h"
#include "record/civil_date.h"
#include "stats/stats_format.h"
#include "stats/stats_rules.h"

Rebuilt rebuildStatistics(const std::vector<HistoryCall>& calls) {
    Rebuilt rebuilt;
    StatsHead head;
    DayClock clock;
    // The call that last took each slot: only those are encoded, once, at
    // the end (of a long history, a thousand and one of the calls).
    std::vector<const CallRecord*> slots(static_cast<std::size_t>(kNewLastSlot) + 1, nullptr);
    for (const HistoryCall& call : calls) {
        // Each run at the session's end, as the host's clock would have read
        // it: the local minute of the logoff line, second 0.
        std::optional<CallMinute> end = callEnd(call.record);
        std::time_t t = 0;
        std::tm date{};
        if (!end || !localMinute(clock, *end, &t, &date)) {
            ++rebuilt.unplaced;
            continue;
        }
        const std::uint32_t stamp = static_cast<std::uint32_t>(static_cast<std::uint64_t>(t));
        const bool keptOut = (call.flags & HistoryKeptOut) != 0;
        if (rebuilt.bytes.empty()) {
            rebuilt.bytes.assign(kNewStatsFileSize, 0);
            head = newStatsHead(call.record, stamp, date);
        } else {
            applySession(head, call.record, keptOut, stamp, date);
        }
        if (!keptOut) slots[static_cast<std::size_t>(head.header.current)] = &call.record;
        ++rebuilt.calls;
    }
    if (rebuilt.bytes.empty()) return rebuilt;
    for (std::size_t slot = 0; slot < slots.size(); ++slot)
        if (slots[slot])
            encodeCallRecord(*slots[slot], rebuilt.bytes.data() +
                                               ringSlotOffset(static_cast<std::int32_t>(slot)));
    encodeStatsHead(head, rebuilt.bytes.data());
    return rebuilt;
}
