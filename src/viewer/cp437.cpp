/*
 * Converts between CP437 bytes and UTF-8 with one table for the upper 128 bytes; the lower half is
 * ASCII and needs none. Going to UTF-8 indexes the table directly, while coming back searches it
 * for the code point and turns the position found into the byte. The table's order is therefore
 * the encoding itself, and moving an entry changes both directions.
 */
#include "viewer/cp437.h"

#include <algorithm>
#include <cstdint>

namespace {

// CP437 0x80 to 0xFF.
constexpr std::uint16_t kHighHalf[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 0x80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 0x90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 0xA0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 0xB0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 0xD0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // 0xE0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // 0xF0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Shared by the two public conversions; only forTerminal replaces control bytes. The reserve is an
// estimate, since box-drawing characters take three bytes, and the string grows if needed.
std::string convert(std::string_view bytes, bool forTerminal) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        // char may be signed, and then 0x80 and above would be negative and fail the test below.
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte >= 0x80)
            appendUtf8(out, kHighHalf[byte - 0x80]);
        else if (forTerminal && (byte < 0x20 || byte == 0x7F))
            out += '?';
        else
            out += static_cast<char>(byte);
    }
    return out;
}

}  // namespace

void appendUtf8(std::string& out, unsigned codePoint) {
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        // Three bytes carry 4, 6 and 6 bits: 0x2591 becomes E2 96 91.
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

// Writes 1 to 3 bytes with no terminating zero and no check of the room left. The caller goes on
// from the returned pointer.
char* putCp437(char* at, unsigned char byte) {
    if (byte < 0x80) {
        *at++ = static_cast<char>(byte);
        return at;
    }
    // No entry is above 0xFFFF, so two or three bytes are enough. Byte 0x82 is 0x00E9 and becomes
    // C3 A9.
    const unsigned codePoint = kHighHalf[byte - 0x80];
    if (codePoint < 0x800) {
        *at++ = static_cast<char>(0xC0 | (codePoint >> 6));
    } else {
        *at++ = static_cast<char>(0xE0 | (codePoint >> 12));
        *at++ = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        *at++ = static_cast<char>(0x80 | (codePoint & 0x3F));
        return at;
    }
    *at++ = static_cast<char>(0x80 | (codePoint & 0x3F));
    return at;
}

std::string cp437ToUtf8(std::string_view bytes) { return convert(bytes, false); }

std::string cp437ToTerminal(std::string_view bytes) { return convert(bytes, true); }

// Decodes one character per turn and gives up with an empty string at the first it cannot convert,
// so no partial name comes back. Empty input gives the same result. For C3 A9 the lead leaves 3,
// the next byte makes it 0xE9, and that stands at index 2 of the table, giving 0x82.
std::string utf8ToCp437(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        unsigned code = 0;
        std::size_t length = 0;
        if (lead < 0x80) {
            code = lead;
            length = 1;
        } else if ((lead & 0xE0) == 0xC0) {
            code = lead & 0x1Fu;
            length = 2;
        } else if ((lead & 0xF0) == 0xE0) {
            code = lead & 0x0Fu;
            length = 3;
        } else {
            // A continuation byte in lead position, or the lead of a four-byte form, whose
            // characters lie beyond every table entry.
            return "";
        }
        // Checked before the loop below reads on, as text may end in the middle of a character.
        if (i + length > text.size()) return "";
        for (std::size_t k = 1; k < length; ++k) {
            unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return "";
            code = (code << 6) | (next & 0x3Fu);
        }
        i += length;
        if (code < 0x80) {
            out += static_cast<char>(code);
            continue;
        }
        const std::uint16_t* found = std::find(kHighHalf, kHighHalf + 128, code);
        if (found == kHighHalf + 128) return "";
        out += static_cast<char>(0x80 + (found - kHighHalf));
    }
    return out;
}

// Small letters whose capital CP437 lacks, such as à (0x85), fall to the default and stay as they
// are.
unsigned char cp437Upper(unsigned char byte) {
    if (byte >= 'a' && byte <= 'z') return static_cast<unsigned char>(byte - 32);
    switch (byte) {
    case 0x87: return 0x80;  // ç Ç
    case 0x81: return 0x9A;  // ü Ü
    case 0x82: return 0x90;  // é É
    case 0x84: return 0x8E;  // ä Ä
    case 0x86: return 0x8F;  // å Å
    case 0x91: return 0x92;  // æ Æ
    case 0x94: return 0x99;  // ö Ö
    case 0xA4: return 0xA5;  // ñ Ñ
    default: return byte;
    }
}
