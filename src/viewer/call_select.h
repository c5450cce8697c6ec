// Which stored calls a view lists or counts: those that started within
// --since and --until, and of them the newest --last.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "record/civil_date.h"
#include "stats/stats_read.h"

struct CallSelection {
    std::optional<CallMinute> since;  // first minute counted
    std::optional<CallMinute> until;  // last minute counted
};

using CallList = std::vector<const StoredCall*>;

// Which sessions the views leave out: the users that chosen no-show lists
// tagged and users named one by one (the sysop's and test accounts), in
// every view that lists or counts calls; and which a list of the last
// callers shows (the bulletin, the web page): caller sessions, and mail
// sessions on request.
struct CallerFilter {
    bool hideList[10] = {};              // --hide-list N
    std::vector<std::string> hideUsers;  // --hide-user NAME, letter case ignored
    bool includeMail = false;            // --include-mail
};

// Tagged by a hidden list, or named by --hide-user: letter case is ignored
// for CP437's letters too (ä matches Ä), a name typed in UTF-8 is matched
// with the board's CP437 bytes, and a name longer than the 25 characters a
// record stores is cut to them as a run cuts it (so the name as the caller
// typed it matches).  --user matches by the same rule.
bool hiddenCaller(const CallRecord& record, const CallerFilter& filter);

// A name given on the command line (--hide-user, --user) in the two forms a
// stored name is matched with: the board's CP437 bytes of a name typed in
// UTF-8, and the bytes as typed; each cut to the 25 characters a record
// stores.  Made once, matched against every call.
struct NameMatch {
    std::string board;
    std::string typed;
};
NameMatch nameMatch(const std::string& name);
// Whether record's user is that name, letter case ignored (hiddenCaller's rule).
bool matchesName(const CallRecord& record, const NameMatch& name);

// A caller (or mail, with includeMail) that is not hidden.
bool listedCaller(const CallRecord& record, const CallerFilter& filter);

// calls less the hidden ones, in their order.
CallList withoutHidden(const CallList& calls, const CallerFilter& filter);

// The newest count of calls that the filter lists, newest first.
CallList lastCallers(const CallList& calls, const CallerFilter& filter, std::size_t count);

// The calls (the ring's, or the history's and the ring's) that started from
// since up to until, oldest first.  With a bound given, a call whose start is not a real date
// and time is left out, as it cannot be placed.
CallList selectCalls(const std::vector<StoredCall>& calls, const CallSelection& selection);

// Whether one call is among those selectCalls chooses.
bool inSelection(const CallRecord& record, const CallSelection& selection);
// The same by the call's start (callStart).
bool inSelection(const std::optional<CallMinute>& start, const CallSelection& selection);

// The newest count of calls (all of them when there are fewer), still
// oldest first.
CallList newest(const CallList& calls, std::size_t count);

// The earliest and the latest start among calls, for saying which period a
// view covers; none when no call has a real start.
struct CallPeriod {
    CallMinute first = 0;
    CallMinute last = 0;
};
std::optional<CallPeriod> periodOf(const CallList& calls);
// period made to take in record's start too (when it has a real one).
void widenPeriod(std::optional<CallPeriod>& period, const CallRecord& record);
void widenPeriod(std::optional<CallPeriod>& period, const std::optional<CallMinute>& start);

// "2026-12-20 00:53 to 2026-12-28 23:10", or "no calls".
std::string periodText(const CallList& calls);
std::string periodText(const std::optional<CallPeriod>& period);
