// The built-in CP437 table against the system's own converter (the C
// library's iconv, Windows's code page 437), where it has one, and the
// terminal's substitutes for control bytes.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <string>

#include "viewer/cp437.h"

namespace {

#ifdef _WIN32
// Compares the viewer's CP437 conversions with the system's converter and with fixed examples, in
// both directions, and checks terminal output and capital letters. Each platform has its own
// SystemCp437 with the same two members, so one test serves both: it looks at present first and
// then converts byte by byte. A failed conversion gives "<failed>", which equals no character and
// so shows as a mismatch.
struct SystemCp437 {
    bool present = IsValidCodePage(437) != 0;

    std::string toUtf8(const std::string& bytes) const {
        wchar_t wide[8];
        int n = MultiByteToWideChar(437, MB_ERR_INVALID_CHARS, bytes.data(),
                                    static_cast<int>(bytes.size()), wide, 8);
        char out[32];
        int m = n > 0 ? WideCharToMultiByte(CP_UTF8, 0, wide, n, out, 32, nullptr, nullptr) : 0;
        return m > 0 ? std::string(out, static_cast<std::size_t>(m)) : "<failed>";
    }
};
#else
struct SystemCp437 {
    // Must stay declared before present, which is initialized from it; members are set up in order
    // of declaration.
    iconv_t cd = iconv_open("UTF-8", "CP437");
    bool present = cd != reinterpret_cast<iconv_t>(-1);
    ~SystemCp437() {
        if (present) iconv_close(cd);
    }

    std::string toUtf8(const std::string& bytes) const {
        // iconv moves the pointers it is given and wants writable input, hence the copy. For the
        // single byte 0x81 the output has 12 bytes of room; ü uses 2, outLeft ends at 10, and the
        // string is cut to 2.
        std::string in = bytes;
        std::string out(bytes.size() * 4 + 8, '\0');
        char* inp = in.data();
        char* outp = out.data();
        size_t inLeft = in.size(), outLeft = out.size();
        if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1)) return "<failed>";
        out.resize(out.size() - outLeft);
        return out;
    }
};
#endif

}  // namespace

TEST(ViewerCp437, TableAgreesWithTheSystemsConverter) {
    const SystemCp437 system;
    if (!system.present) GTEST_SKIP() << "this system has no CP437 converter";
    for (int byte = 0x20; byte <= 0xFF; ++byte) {
        std::string one(1, static_cast<char>(byte));
        EXPECT_EQ(cp437ToUtf8(one), system.toUtf8(one)) << std::hex << byte;
    }
}

TEST(ViewerCp437, KnownCharactersAndControlBytes) {
    EXPECT_EQ(cp437ToUtf8("M\x81LLER"), "MüLLER");
    EXPECT_EQ(cp437ToUtf8("\xe1\x9a\x8e\xff"), "ßÜÄ\u00a0");
    EXPECT_EQ(cp437ToUtf8("\xc9\xcd\xbb"), "╔═╗");
    EXPECT_EQ(cp437ToUtf8(std::string("a\0b\x1b\x7f", 5)), std::string("a\0b\x1b\x7f", 5));
    // The length is given because the literal holds a zero byte. NUL, ESC, tab and DEL each become
    // a question mark, while 0x81 is still converted.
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
    // Includes the neighbours of the letter range, '@' and '{', which a wrong bound would change.
    const std::pair<unsigned char, unsigned char> capitals[] = {
        {'a', 'A'},   {'z', 'Z'},   {'A', 'A'},   {0x81, 0x9A}, {0x84, 0x8E}, {0x94, 0x99},
        {0x87, 0x80}, {0x82, 0x90}, {0x86, 0x8F}, {0x91, 0x92}, {0xA4, 0xA5}, {0x9A, 0x9A},
        {0x83, 0x83}, {0xE1, 0xE1}, {'@', '@'},   {'{', '{'},
    };
    for (const auto& [small, capital] : capitals)
        EXPECT_EQ(cp437Upper(small), capital) << std::hex << int(small);
}
