// How dates and times are shown: ISO 8601 for people and exports, a call's
// own numbers where they are no real date, and how far a day lies from today.
#pragma once

#include <ctime>
#include <optional>
#include <string>

#include "record/civil_date.h"
#include "stats/stats_format.h"

// The date a stored date text holds (a day block's or a record holder's);
// none when the text is empty (no date yet) or no real date.  Each view
// keeps its own word for no date ("-", "never", null).
std::optional<CivilDate> storedDate(const char date[kStatsDateSize]);

// The local date at a time.
CivilDate localDate(std::time_t at);

// The local minute of a moment, as the calls' starts and ends are kept.
CallMinute localCallMinute(std::time_t at);

// "2026-12-25".
std::string isoDate(const CivilDate& date);

// "2026-12-25 23:48" for people, "2026-12-25T23:48" for exports.
std::string minuteText(CallMinute minute, char separator = ' ');

// How a stored call's start or end is shown to people: minuteText(), or,
// for a date or time that is not real, the stored numbers as the caller log
// wrote them ("25-13-26 24:10").
std::string callStartText(const CallRecord& record);
std::string callEndText(const CallRecord& record);

// "today", "yesterday", "N days ago", "N days ahead" for date against today.
std::string dayAgeText(const CivilDate& date, const CivilDate& today);

// What a current-day block dated date says about today, for a note under
// the totals: "" when it is today's; "no session yet today (T); last on D,
// N days ago." for an earlier day; "dated D, N days ahead of today (T)."
// for a later one (a clock that was set wrong).
std::string currentDayNote(const CivilDate& date, const CivilDate& today);
