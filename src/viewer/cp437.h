// Text from the caller log is 8-bit text in the board's code page, CP437.
// These turn it into UTF-8 for the sysop's terminal and for the exports.
#pragma once

#include <string>
#include <string_view>

// Every byte as its CP437 character in UTF-8.  Bytes below 0x80 are ASCII and
// pass unchanged, control bytes included.  The table is built in, so the
// result does not depend on which converters the C library carries.
std::string cp437ToUtf8(std::string_view bytes);

// The same, for the terminal: bytes below 0x20 and 0x7F become '?', so no
// control character from the file reaches the terminal raw.  Each byte gives
// one character, one column wide.
std::string cp437ToTerminal(std::string_view bytes);

// UTF-8 text (a name the sysop typed) in CP437 bytes; empty when some
// character has no CP437 byte or the text is not UTF-8.
std::string utf8ToCp437(std::string_view text);

// The capital of a CP437 letter: ASCII a to z, and the accented small
// letters that have a capital of their own in CP437 (ä Ä, é É, ñ Ñ, ...).
// Any other byte is itself.
unsigned char cp437Upper(unsigned char byte);

// One byte as its CP437 character in UTF-8, as cp437ToUtf8 writes it, at
// at (room for 3 bytes); returns the end of what it wrote.
char* putCp437(char* at, unsigned char byte);

// The UTF-8 form of one code point below 0x10000.
void appendUtf8(std::string& out, unsigned codePoint);
