// The built-in CP437 table against the C library's converter, where it has
// one, and the terminal's substitutes for control bytes.
#include <gtest/gtest.h>

#include <iconv.h>

#include <string>

#include "viewer/cp437.h"

namespace {

std::string iconvFromCp437(const std::string& bytes, iconv_t cd) {
    std::string in = bytes;
    std::string out(bytes.size() * 4 + 8, '\0');
    char* inp = in.data();
    char* outp = out.data();
    size_t inLeft = in.size(), outLeft = out.size();
    if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1)) return "<failed>";
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace

TEST(ViewerCp437, TableAgreesWithTheCLibrary) {
    iconv_t cd = iconv_open("UTF-8", "CP437");
    if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "this C library has no CP437";
    for (int byte = 0x20; byte <= 0xFF; ++byte) {
        std::string one(1, static_cast<char>(byte));
        EXPECT_EQ(cp437ToUtf8(one), iconvFromCp437(one, cd)) << std::hex << byte;
    }
    iconv_close(cd);
}

TEST(ViewerCp437, KnownCharactersAndControlBytes) {
    EXPECT_EQ(cp437ToUtf8("M\x81LLER"), "MüLLER");
    EXPECT_EQ(cp437ToUtf8("\xe1\x9a\x8e\xff"), "ßÜÄ\u00a0");
    EXPECT_EQ(cp437ToUtf8("\xc9\xcd\xbb"), "╔═╗");
    EXPECT_EQ(cp437ToUtf8(std::string("a\0b\x1b\x7f", 5)), std::string("a\0b\x1b\x7f", 5));
    EXPECT_EQ(cp437ToTerminal(std::string("a\0b\x1b[1m\t\x7f\x81", 10)), "a?b?[1m??ü");
}

// Every byte round-trips from UTF-8; the letters with a capital of their
// own in CP437 fold to it, the others stay themselves.
TEST(ViewerCp437, Utf8BackToCp437AndCapitals) {
    for (int byte = 0x20; byte <= 0xFF; ++byte) {
        if (byte == 0x7F) continue;
        std::string one(1, static_cast<char>(byte));
        EXPECT_EQ(utf8ToCp437(cp437ToUtf8(one)), one) << std::hex << byte;
    }
    EXPECT_EQ(utf8ToCp437("J\xc3\x9cRGEN"), "J\x9aRGEN");
    EXPECT_EQ(utf8ToCp437("\xe2\x82\xac"), "");  // the euro sign: no CP437 byte
    EXPECT_EQ(utf8ToCp437("\xc3"), "");          // cut short
    const std::pair<unsigned char, unsigned char> capitals[] = {
        {'a', 'A'},   {'z', 'Z'},   {'A', 'A'},   {0x81, 0x9A}, {0x84, 0x8E}, {0x94, 0x99},
        {0x87, 0x80}, {0x82, 0x90}, {0x86, 0x8F}, {0x91, 0x92}, {0xA4, 0xA5}, {0x9A, 0x9A},
        {0x83, 0x83}, {0xE1, 0xE1}, {'@', '@'},   {'{', '{'},
    };
    for (const auto& [small, capital] : capitals)
        EXPECT_EQ(cp437Upper(small), capital) << std::hex << int(small);
}
