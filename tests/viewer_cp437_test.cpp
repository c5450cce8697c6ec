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
