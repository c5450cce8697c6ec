// The ring's calls looked up among the history's records by the same-session
// rule (history_format.h), for the run's catch-up and the viewer's join: which
// of them the history holds, wherever an import may have put them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "record/call_record.h"

// The sessions of a few calls (a ring's, and perhaps one more), by their
// keys, sorted: a look-up is a binary search.
struct RingSessions {
    struct Entry {
        std::uint32_t nodeType = 0;
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        std::uint64_t log = 0;
        std::uint32_t index = 0;  // the call's place in the list given
    };
    std::vector<Entry> entries;
    // By place in the list: the first place of the same session (a list
    // may hold one twice); findSession gives that one.
    std::vector<std::uint32_t> first;
    // The earliest and latest end (endOrder) among the calls: a record that
    // ends outside them is none of them.  -1 when none has a real end.
    std::int64_t firstEnd = -1;
    std::int64_t lastEnd = -1;
};

// The index of calls, each the 132 bytes of a stored call record.
RingSessions indexSessions(const std::vector<const unsigned char*>& calls);
// The same made a call at a time, for calls read a piece at a time: each
// addSession adds the next call of the list (its bytes need not outlive
// the call), and sortSessions then makes the index.
void addSession(RingSessions& sessions, const unsigned char* record);
void sortSessions(RingSessions& sessions);

// The place in the list of the call that is the same session as record (a
// call record's bytes, or the first 132 of a history record); -1 when none.
std::ptrdiff_t findSession(const RingSessions& sessions, const unsigned char* record);
// The same for a decoded record.
std::ptrdiff_t findSession(const RingSessions& sessions, const CallRecord& record);

// A number that orders records by their end, to the minute (year, month,
// day, minute of the day, the year of two digits read as the viewer reads
// it); -1 for an end that is no date (such a call is never imported).
std::int64_t endOrder(const unsigned char record[kCallRecordSize]);
std::int64_t endOrder(const CallRecord& record);
