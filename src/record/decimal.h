// The decimal value of a text, as the board's numbers are read everywhere:
// leading white space skipped, an optional '+' or '-', then decimal digits up
// to the first other character, accumulated in 32 bits without an overflow
// check (the value wraps); no digits give 0.
#pragma once

#include <cstddef>
#include <cstdint>

std::int32_t decimalValue(const char* text);

// The same over at most length characters: a two-digit group of a dated line
// is converted without looking past its two characters.
std::int32_t decimalValue(const char* text, std::size_t length);
