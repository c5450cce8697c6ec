/*
 * Builds a sorted table of session keys from call records and answers which call of the list, if
 * any, has the same key as a given record. Stored bytes and decoded records are both turned into
 * the same four-number Entry, so either kind can be looked up. Calls go in through addSession,
 * sortSessions must follow before a look-up, and indexSessions does both. Separately, endOrder
 * turns a record's end into a number that sorts by time, which addSession uses to keep the range
 * of ends.
 */
#include "stats/ring_sessions.h"

#include <algorithm>
#include <tuple>

#include "util/coding.h"

namespace {

using Entry = RingSessions::Entry;

std::uint64_t pairAt(const unsigned char* record, std::size_t high, std::size_t low) {
    return std::uint64_t{decodeFixed32(record + high)} << 32 | decodeFixed32(record + low);
}

Entry entryOf(const unsigned char* record, std::size_t index) {
    Entry e;
    e.nodeType = decodeFixed32(record);  // node and type, bytes 0-3
    e.start = pairAt(record, CallRecordOffset::startDate, CallRecordOffset::startTime);
    e.end = pairAt(record, CallRecordOffset::endDate, CallRecordOffset::endTime);
    e.log = pairAt(record, CallRecordOffset::logStart, CallRecordOffset::logEnd);
    e.index = static_cast<std::uint32_t>(index);
    return e;
}

// The order serves the binary search only and is not one of time: a stored date has its day above
// its month. The index is left out, so two calls of one session compare equal.
bool keyLess(const Entry& a, const Entry& b) {
    return std::tie(a.nodeType, a.start, a.end, a.log) <
           std::tie(b.nodeType, b.start, b.end, b.log);
}

// Must give the very numbers the byte version gives, or a decoded record would never match a
// stored one. Node 3 with type 2 is 0x00020003 both ways, as the node's two bytes come first in
// little-endian order.
Entry entryOf(const CallRecord& r) {
    auto pair = [](std::int32_t high, std::int32_t low) {
        // The cast to unsigned comes before the widening: a negative low half would otherwise be
        // sign-extended and set all the high bits.
        return std::uint64_t{static_cast<std::uint32_t>(high)} << 32 |
               static_cast<std::uint32_t>(low);
    };
    Entry e;
    e.nodeType = static_cast<std::uint16_t>(r.node) |
                 std::uint32_t{static_cast<std::uint16_t>(r.type)} << 16;
    e.start = pair(r.startDate, r.startTime);
    e.end = pair(r.endDate, r.endTime);
    e.log = std::uint64_t{r.logStart} << 32 | r.logEnd;
    return e;
}

std::int64_t endOrderOf(std::int32_t date, std::int32_t time) {
    // The date as the log gives it, MM-DD-YY: stored as YY * 10000 + DD * 100 + MM.
    if (date < 0 || date > 999999 || time < 0 || time >= 24 * 60) return -1;
    const std::int64_t yy = date / 10000, day = date / 100 % 100, month = date % 100;
    if (month < 1 || month > 12 || day < 1 || day > 31) return -1;
    const std::int64_t year = yy >= 69 ? 1900 + yy : 2000 + yy;
    // Not a count of minutes, only a number that grows with time, with gaps between months. Stored
    // date 993112 gives 19991231 and 101 gives 20000101, so the century turn sorts rightly; times
    // 1440 both pass 32 bits.
    return ((year * 100 + month) * 100 + day) * 24 * 60 + time;
}

// Needs entries sorted by keyLess. lower_bound gives the first entry not below the key, so one
// further comparison tells a match from the next larger key.
std::ptrdiff_t find(const RingSessions& sessions, const Entry& key) {
    auto at = std::lower_bound(sessions.entries.begin(), sessions.entries.end(), key, keyLess);
    if (at == sessions.entries.end() || keyLess(key, *at)) return -1;
    return static_cast<std::ptrdiff_t>(at->index);
}

}  // namespace

void addSession(RingSessions& sessions, const unsigned char* record) {
    // The count so far is the call's place in the list, kept in the entry because sorting moves
    // it.
    const std::size_t index = sessions.entries.size();
    sessions.entries.push_back(entryOf(record, index));
    const std::int64_t end = endOrder(record);
    // A call without a real end stays in entries and can be found, but must not pull the range
    // down to -1.
    if (end < 0) return;
    if (sessions.firstEnd < 0 || end < sessions.firstEnd) sessions.firstEnd = end;
    sessions.lastEnd = std::max(sessions.lastEnd, end);
}

void sortSessions(RingSessions& sessions) {
    // Equal keys keep their order: the first of them is found.
    std::stable_sort(sessions.entries.begin(), sessions.entries.end(), keyLess);
    sessions.first.resize(sessions.entries.size());
    // Equal keys now stand side by side, so each entry takes the answer of the one before it. If
    // places 0 and 2 are one session, first[0] is 0 and first[2] copies it; a third copy would get
    // 0 through place 2.
    for (std::size_t i = 0; i < sessions.entries.size(); ++i) {
        const bool same = i > 0 && !keyLess(sessions.entries[i - 1], sessions.entries[i]);
        sessions.first[sessions.entries[i].index] =
            same ? sessions.first[sessions.entries[i - 1].index] : sessions.entries[i].index;
    }
}

RingSessions indexSessions(const std::vector<const unsigned char*>& calls) {
    RingSessions sessions;
    sessions.entries.reserve(calls.size());
    for (const unsigned char* call : calls) addSession(sessions, call);
    sortSessions(sessions);
    return sessions;
}

std::ptrdiff_t findSession(const RingSessions& sessions, const unsigned char* record) {
    return find(sessions, entryOf(record, 0));
}

std::ptrdiff_t findSession(const RingSessions& sessions, const CallRecord& record) {
    return find(sessions, entryOf(record));
}

std::int64_t endOrder(const unsigned char record[kCallRecordSize]) {
    return endOrderOf(decodeSigned32(record + CallRecordOffset::endDate),
                      decodeSigned32(record + CallRecordOffset::endTime));
}

std::int64_t endOrder(const CallRecord& record) {
    return endOrderOf(record.endDate, record.endTime);
}
