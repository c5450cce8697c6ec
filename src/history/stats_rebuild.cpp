#include "history/stats_rebuild.h"

#include <ctime>
#include <optional>

#include "platform/host.h"
#include "record/civil_date.h"
#include "stats/stats_format.h"
#include "stats/stats_rules.h"

namespace {

// The time of a run at the session's end, as the host's clock would have
// read it: the local minute of the logoff line, second 0.
std::optional<std::time_t> runTime(const CallRecord& record) {
    std::optional<CallMinute> end = callEnd(record);
    if (!end) return std::nullopt;
    CivilDate date = dateOfDay(*end / 1440);
    std::tm local{};
    local.tm_year = date.year - 1900;
    local.tm_mon = date.month - 1;
    local.tm_mday = date.day;
    local.tm_hour = static_cast<int>(*end % 1440 / 60);
    local.tm_min = static_cast<int>(*end % 60);
    local.tm_isdst = -1;
    std::time_t t = std::mktime(&local);
    if (t == static_cast<std::time_t>(-1)) return std::nullopt;
    return t;
}

}  // namespace

Rebuilt rebuildStatistics(const std::vector<HistoryCall>& calls) {
    Rebuilt rebuilt;
    StatsHead head;
    for (const HistoryCall& call : calls) {
        std::optional<std::time_t> t = runTime(call.record);
        std::tm date{};
        if (!t || !toLocalTime(*t, &date)) {
            ++rebuilt.unplaced;
            continue;
        }
        const std::uint32_t stamp = static_cast<std::uint32_t>(static_cast<std::uint64_t>(*t));
        const bool keptOut = (call.flags & HistoryKeptOut) != 0;
        if (rebuilt.bytes.empty()) {
            rebuilt.bytes.assign(kNewStatsFileSize, 0);
            head = newStatsHead(call.record, stamp, date);
        } else {
            applySession(head, call.record, keptOut, stamp, date);
        }
        if (!keptOut)
            encodeCallRecord(call.record,
                             rebuilt.bytes.data() + ringSlotOffset(head.header.current));
        ++rebuilt.calls;
    }
    if (!rebuilt.bytes.empty()) encodeStatsHead(head, rebuilt.bytes.data());
    return rebuilt;
}
