// How the views write a stored call's date, time and ending.
#pragma once

#include <cstdint>
#include <string>

// A date number back as the caller log wrote it: startDate = g3 * 10000 +
// g2 * 100 + g1 gives "g1-g2-g3", each "%02d".
std::string callDateText(std::int32_t dateNumber);

// Minutes since midnight as "HH:MM".
std::string callTimeText(std::int32_t minutes);

// "Normal", "Abnormal", "PPP", "SLIP", or "code N" for any other value.
std::string disconnectText(std::uint8_t disconnect);

// A byte count for people: "512 B", "1.2 KiB", "3.4 MiB", "2.0 GiB" (1024
// apart, one decimal).
std::string humanBytes(std::int64_t bytes);

// printf into a std::string.  mingw-w64 checks printf formats against the
// system's printf unless told that the C99 one is in use.
#if defined(__MINGW32__) && !defined(__clang__)
std::string formatText(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));
#else
std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
#endif

// text cut or padded with blanks to width bytes (one column each: the
// caller log's 8-bit text).
std::string fitField(const std::string& text, std::size_t width);
