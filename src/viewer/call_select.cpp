/*
 * Decides which calls a view shows, by start time and by caller, and works out the period they
 * span. The list functions pass pointers to the stored calls along rather than copies, so the
 * vector given to selectCalls must outlive the lists and stay unchanged. Each list function
 * applies a single-call test, inSelection, hiddenCaller or listedCaller, which other code can use
 * directly for calls that are not in a list.
 */
#include "viewer/call_select.h"

#include <algorithm>
#include <cstring>

#include "viewer/cp437.h"
#include "viewer/date_text.h"

bool inSelection(const CallRecord& record, const CallSelection& selection) {
    // Without bounds the start is not worked out at all, and a call with no real start is still
    // let through.
    if (!selection.since && !selection.until) return true;
    return inSelection(callStart(record), selection);
}

bool inSelection(const std::optional<CallMinute>& start, const CallSelection& selection) {
    if (!selection.since && !selection.until) return true;
    if (!start) return false;
    if (selection.since && *start < *selection.since) return false;
    // Both bounds are inclusive: a call that starts in the very minute of until is kept.
    return !selection.until || *start <= *selection.until;
}

CallList selectCalls(const std::vector<StoredCall>& calls, const CallSelection& selection) {
    CallList out;
    for (const StoredCall& call : calls)
        if (inSelection(call.record, selection)) out.push_back(&call);
    return out;
}

void widenPeriod(std::optional<CallPeriod>& period, const CallRecord& record) {
    widenPeriod(period, callStart(record));
}

void widenPeriod(std::optional<CallPeriod>& period, const std::optional<CallMinute>& start) {
    // A call without a real start leaves the period as it was, so one bad date cannot stretch it.
    if (!start) return;
    if (!period) {
        period = CallPeriod{*start, *start};
    } else {
        period->first = std::min(period->first, *start);
        period->last = std::max(period->last, *start);
    }
}

CallList newest(const CallList& calls, std::size_t count) {
    // This also keeps the subtraction below from stepping before the first element.
    if (calls.size() <= count) return calls;
    return CallList(calls.end() - static_cast<std::ptrdiff_t>(count), calls.end());
}

std::optional<CallPeriod> periodOf(const CallList& calls) {
    std::optional<CallPeriod> period;
    for (const StoredCall* call : calls) widenPeriod(period, call->record);
    return period;
}

std::string periodText(const std::optional<CallPeriod>& period) {
    // Also the answer when there are calls but none has a real start.
    if (!period) return "no calls";
    return minuteText(period->first) + " to " + minuteText(period->last);
}

std::string periodText(const CallList& calls) { return periodText(periodOf(calls)); }

namespace {

// A name cut as a run cuts the name it stores: its first 25 characters, so
// that the name as the caller typed it finds the stored one.
std::string cutAsStored(const std::string& name) { return name.substr(0, kTextFieldSize - 1); }

}  // namespace

NameMatch nameMatch(const std::string& name) {
    // The name as typed on the sysop's terminal (UTF-8), or in the board's
    // own bytes.
    std::string bytes = utf8ToCp437(name);
    // When the conversion gives nothing, the bytes as typed stand in for the board's form.
    return NameMatch{cutAsStored(bytes.empty() ? name : bytes), cutAsStored(name)};
}

bool matchesName(const CallRecord& r, const NameMatch& name) {
    // Bounded by the field's width, so a name that fills the field without a closing zero is not
    // read past its end.
    const std::size_t length = strnlen(r.user, kTextFieldSize);
    auto same = [&](const std::string& n) {
        // Equal lengths are required first, which rules out prefix matches and keeps n[i] within
        // the name.
        if (n.size() != length) return false;
        for (std::size_t i = 0; i < length; ++i)
            if (cp437Upper(static_cast<unsigned char>(r.user[i])) !=
                cp437Upper(static_cast<unsigned char>(n[i])))
                return false;
        return true;
    };
    return same(name.board) || same(name.typed);
}

bool hiddenCaller(const CallRecord& r, const CallerFilter& filter) {
    // The list number is compared with 10 first, as hideList has ten places; a larger one can be
    // hidden only by name.
    if (r.noShow < 10 && filter.hideList[r.noShow]) return true;
    for (const std::string& hidden : filter.hideUsers)
        if (matchesName(r, nameMatch(hidden))) return true;
    return false;
}

bool listedCaller(const CallRecord& r, const CallerFilter& filter) {
    if (r.type != Caller && !filter.includeMail) return false;
    return !hiddenCaller(r, filter);
}

CallList withoutHidden(const CallList& calls, const CallerFilter& filter) {
    CallList out;
    for (const StoredCall* call : calls)
        if (!hiddenCaller(call->record, filter)) out.push_back(call);
    return out;
}

CallList lastCallers(const CallList& calls, const CallerFilter& filter, std::size_t count) {
    CallList out;
    // Walks from the newest back and stops at count, so calls the filter rejects do not use up
    // places.
    for (auto it = calls.rbegin(); it != calls.rend() && out.size() < count; ++it)
        if (listedCaller((*it)->record, filter)) out.push_back(*it);
    return out;
}
