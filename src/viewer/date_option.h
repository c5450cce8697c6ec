// The dates of --since and --until as the command line gives them.
#pragma once

#include <optional>
#include <string>

#include "record/civil_date.h"

// Reads an ISO date ("2026-12-25") or date and time ("2026-12-25 23:48",
// "2026-12-25T23:48", seconds allowed and dropped) for --since and --until.
// A date alone stands for its first minute, or with endOfDay its last.
std::optional<CallMinute> parseIsoMinute(const std::string& text, bool endOfDay);
