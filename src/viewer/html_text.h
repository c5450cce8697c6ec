// The web page's text and style: its style sheet, numbers as the page shows
// them, and every text made sound for HTML.
#pragma once

#include <cstdint>
#include <string>

// The whole style of the page.
extern const char* const kPageStyle;

// A count with thousands apart by a thin space.
std::string htmlNumber(std::int64_t value);

// A byte count: units for the eye, the exact count on hover.
std::string htmlBytes(std::int64_t value);

// Text for HTML: & < > " ' escaped.  The input is UTF-8.
std::string htmlEscape(const std::string& utf8);

// Text of the file (CP437) for HTML: in UTF-8, control bytes as '?', escaped.
std::string htmlText(const std::string& cp437);

// Text from the command line (meant as UTF-8) made sound: control bytes as
// '?', bytes that are no UTF-8 as U+FFFD.
std::string cleanUtf8(const std::string& text);
