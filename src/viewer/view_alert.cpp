#include "viewer/view_alert.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <optional>

#include "platform/host.h"
#include "record/call_record.h"
#include "record/civil_date.h"
#include "viewer/date_text.h"

namespace {

// "3d 4h 5m", the largest parts only as far as they go.
std::string durationText(std::int64_t minutes) {
    std::string out;
    if (minutes >= 1440) out += std::to_string(minutes / 1440) + "d ";
    if (minutes >= 60) out += std::to_string(minutes / 60 % 24) + "h ";
    return out + std::to_string(minutes % 60) + "m";
}

// The latest end of the calls of a node (0: every node).
std::optional<CallMinute> lastEnd(const ViewInput& input, int node) {
    std::optional<CallMinute> last;
    for (const StoredCall* call : input.calls) {
        if (node != 0 && call->record.node != node) continue;
        std::optional<CallMinute> end = callEnd(call->record);
        if (end && (!last || *end > *last)) last = end;
    }
    return last;
}

// quiet=, node=: no call has ended for longer than the rule allows.
std::string quietLine(const ViewInput& input, const AlertRule& rule, CallMinute now) {
    const std::optional<CallMinute> last = lastEnd(input, rule.node);
    const std::string whose = rule.node ? " on node " + std::to_string(rule.node) : "";
    if (!last) return rule.text + ": no call stored" + whose + "\n";
    if (now - *last <= rule.minutes) return "";
    return rule.text + ": no call" + whose + " for " + durationText(now - *last) +
           " (the last ended " + minuteText(*last) + ")\n";
}

// carrier=: the share of the caller sessions ended in the last 24 hours
// that lost their carrier, above the rule's.
std::string carrierLine(const ViewInput& input, const AlertRule& rule, CallMinute now) {
    std::int64_t sessions = 0;
    std::int64_t lost = 0;
    for (const StoredCall* call : input.calls) {
        const std::optional<CallMinute> end = callEnd(call->record);
        if (call->record.type != Caller || !end || *end <= now - 1440 || *end > now) continue;
        ++sessions;
        if (call->record.disconnect == Abnormal) ++lost;
    }
    if (sessions == 0 || lost * 100 <= rule.percent * sessions) return "";
    return rule.text + ": " + std::to_string(lost) + " of " + std::to_string(sessions) +
           " caller sessions in the last 24 hours lost their carrier (" +
           std::to_string(lost * 100 / sessions) + "%)\n";
}

// history: the history damaged, or missing calls the ring holds.  A board
// without a history has nothing to fall behind.
std::string historyLine(const ViewInput& input, const AlertRule& rule) {
    const HistorySeen* seen = input.history;
    if (!seen || (seen->note.empty() && !seen->present)) return "";
    if (!seen->note.empty()) return rule.text + ": " + seen->note + "\n";
    const std::size_t behind = seen->calls.size() - std::min(seen->calls.size(), seen->held);
    if (behind == 0) return "";
    return rule.text + ": " + seen->path + " lacks " + std::to_string(behind) +
           (behind == 1 ? " call" : " calls") + " of the ring\n";
}

}  // namespace

std::string renderAlert(const ViewInput& input, const std::vector<AlertRule>& rules) {
    const CallMinute now = localCallMinute(input.madeAt);
    std::string out;
    for (const AlertRule& rule : rules) {
        switch (rule.kind) {
        case AlertKind::Quiet:
        case AlertKind::Node: out += quietLine(input, rule, now); break;
        case AlertKind::Carrier: out += carrierLine(input, rule, now); break;
        case AlertKind::History: out += historyLine(input, rule); break;
        }
    }
    return out;
}
