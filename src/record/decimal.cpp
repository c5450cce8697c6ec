/*
 * Converts the number at the front of a text; the one-argument form measures the text and leaves
 * the work to the bounded one.
 */
#include "record/decimal.h"

#include <cstring>

namespace {

bool isWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::int32_t decimalValue(const char* text, std::size_t length) {
    std::size_t i = 0;
    while (i < length && isWhiteSpace(text[i])) ++i;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Unsigned, so that too many digits wrap with a defined result: 4294967297 gives 1.
    std::uint32_t value = 0;
    while (i < length && text[i] >= '0' && text[i] <= '9') {
        value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
        ++i;
    }
    if (negative) value = 0u - value;
    return static_cast<std::int32_t>(value);
}

std::int32_t decimalValue(const char* text) { return decimalValue(text, std::strlen(text)); }
