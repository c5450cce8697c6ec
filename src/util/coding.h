// Little-endian encoding of the fixed binary blocks Tallyback stores.
//
// Every stored block (the call record, the statistics file's head, the run
// marker) is written field by field through these helpers, so the bytes on
// disk never depend on how the compiler lays out a struct.
#pragma once

#include <cstdint>
#include <cstring>

inline void encodeFixed16(unsigned char* out, std::uint16_t value) {
    out[0] = static_cast<unsigned char>(value);
    out[1] = static_cast<unsigned char>(value >> 8);
}

inline void encodeFixed32(unsigned char* out, std::uint32_t value) {
    out[0] = static_cast<unsigned char>(value);
    out[1] = static_cast<unsigned char>(value >> 8);
    out[2] = static_cast<unsigned char>(value >> 16);
    out[3] = static_cast<unsigned char>(value >> 24);
}

inline std::uint16_t decodeFixed16(const unsigned char* in) {
    return static_cast<std::uint16_t>(in[0] | (in[1] << 8));
}

inline std::uint32_t decodeFixed32(const unsigned char* in) {
    return static_cast<std::uint32_t>(in[0]) | (static_cast<std::uint32_t>(in[1]) << 8) |
           (static_cast<std::uint32_t>(in[2]) << 16) | (static_cast<std::uint32_t>(in[3]) << 24);
}

// Signed fields are stored in two's complement; the conversions below are
// defined for every value in C++20.
inline void encodeSigned16(unsigned char* out, std::int16_t value) {
    encodeFixed16(out, static_cast<std::uint16_t>(value));
}
inline void encodeSigned32(unsigned char* out, std::int32_t value) {
    encodeFixed32(out, static_cast<std::uint32_t>(value));
}
inline std::int16_t decodeSigned16(const unsigned char* in) {
    return static_cast<std::int16_t>(decodeFixed16(in));
}
inline std::int32_t decodeSigned32(const unsigned char* in) {
    return static_cast<std::int32_t>(decodeFixed32(in));
}

// Fixed-width text fields: the bytes as they stand, up to the field's width.
inline void encodeText(unsigned char* out, const char* text, std::size_t width) {
    std::memcpy(out, text, width);
}
inline void decodeText(char* text, const unsigned char* in, std::size_t width) {
    std::memcpy(text, in, width);
}

// Wrapping arithmetic for counters that wrap by design.
inline std::int32_t wrapAdd32(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
inline std::int16_t wrapTo16(std::int32_t value) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(value)));
}
