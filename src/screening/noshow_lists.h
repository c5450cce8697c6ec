// The no-show lists read once, for a reader of many sessions at a time
// (tallyback-stats --import): the same lines and the same rule as
// findNoShowList, which reads them afresh for the one session of a run.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

#include "record/call_record.h"
#include "screening/noshow.h"

struct NoShowLists {
    std::unordered_set<std::string> names[kNoShowLists];  // each list's lines, line ends dropped
};

// Reads noshow.0 to noshow.9 of the working directory; a list that cannot be
// opened names nobody.
NoShowLists loadNoShowLists();

// The number of the first list that names record's user, or NoShowNone.
std::uint8_t noShowListOf(const NoShowLists& lists, const CallRecord& record);
