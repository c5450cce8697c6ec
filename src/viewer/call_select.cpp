#include "viewer/call_select.h"

#include <algorithm>

CallList selectCalls(const StatsFile& file, const CallSelection& selection) {
    CallList out;
    bool bounded = selection.since || selection.until;
    for (const StoredCall& call : file.calls) {
        if (bounded) {
            std::optional<CallMinute> start = callStart(call.record);
            if (!start) continue;
            if (selection.since && *start < *selection.since) continue;
            if (selection.until && *start > *selection.until) continue;
        }
        out.push_back(&call);
    }
    return out;
}

CallList newest(const CallList& calls, std::size_t count) {
    if (calls.size() <= count) return calls;
    return CallList(calls.end() - static_cast<std::ptrdiff_t>(count), calls.end());
}

std::optional<CallPeriod> periodOf(const CallList& calls) {
    std::optional<CallPeriod> period;
    for (const StoredCall* call : calls) {
        std::optional<CallMinute> start = callStart(call->record);
        if (!start) continue;
        if (!period) {
            period = CallPeriod{*start, *start};
        } else {
            period->first = std::min(period->first, *start);
            period->last = std::max(period->last, *start);
        }
    }
    return period;
}

std::string periodText(const CallList& calls) {
    std::optional<CallPeriod> period = periodOf(calls);
    if (!period) return "no calls";
    return minuteText(period->first) + " to " + minuteText(period->last);
}
