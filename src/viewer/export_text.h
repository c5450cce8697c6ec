// The pieces of text the exports are made of, appended to one buffer with
// no string of their own: a number (std::to_chars), a text of the file
// (CP437) as a JSON string or a CSV field, a minute in ISO 8601.  The rules
// of each form are those of view_export.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "record/civil_date.h"

// value in decimal.
void appendNumber(std::string& out, std::int64_t value);

// text from the file (CP437) as a JSON string, quotes included.
void appendJsonText(std::string& out, std::string_view text);

// text from the file (CP437) as one CSV field; raw keeps control bytes.
void appendCsvText(std::string& out, std::string_view text, bool raw);

// "2026-12-25T23:48", as minuteText(minute, 'T') writes it.
void appendIsoMinute(std::string& out, CallMinute minute);
