// Views that count the chosen calls: by hour of the day, per day, per node,
// and the callers with the most calls.  Each names the period of the calls
// it counts; callers and mail sessions are counted apart.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "viewer/call_tally.h"
#include "viewer/view_input.h"
#include "viewer/viewer_options.h"

// Minutes as "H:MM" ("0:07", "26:40"); "-" for none.
std::string durationText(std::int64_t minutes);

// The average length of t's timed calls, rounded: "12 min"; "-" for none.
std::string averageCallText(const Tally& t);

std::string renderHours(const ViewInput& input);
std::string renderDays(const ViewInput& input);
std::string renderNodes(const ViewInput& input);
// The count callers ranked by what by names (--top N --by WHAT).
std::string renderTop(const ViewInput& input, int count, TopBy by = TopBy::Calls);
// The day of the week of a day number (dayNumber): Monday 0 to Sunday 6,
// and the days' names.
std::size_t weekdayOf(std::int64_t day);
extern const char* const kWeekdays[7];

std::string renderWeekdays(const ViewInput& input);
std::string renderSessions(const ViewInput& input);
