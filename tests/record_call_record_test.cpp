/*
 * Pins down the stored form of a call record byte by byte, so that a moved or resized field shows
 * up as a failure. A shared sample record goes through the encoder, whose bytes are compared with
 * literal values, and then through the decoder and the encoder again. The field table is checked
 * apart from that: its offsets and widths must tile the stored form, and numbers read through it
 * must equal the record's members.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "record/call_record.h"
#include "util/coding.h"

namespace {

// Numbers such as downloads have a different value in each byte, so a swapped byte order or a
// neighbour's bytes cannot pass unseen: 0x0304 must be stored as 04 03.
CallRecord sampleRecord() {
    CallRecord r;
    r.node = -2;
    r.type = Caller;
    r.downloads = 0x0304;
    r.downloadBytes = 0x08070605;
    r.uploads = -1;
    r.uploadBytes = 0x14131211;
    r.messages = 0x1615;
    r.chat = 1;
    r.newUser = 1;
    r.security = 0x1b1a;
    r.connectRate = 28800;
    r.numCalls = 0x23222120;
    std::strcpy(r.user, "ANNA SMITH");
    std::strcpy(r.location, "ANYTOWN, NY");
    // Dates are yymmdd numbers and times are minutes since midnight: 261222 is 22 December 2026,
    // 845 is 14 * 60 + 5, or 14:05, and 1439 is 23:59.
    r.startDate = 261222;
    r.startTime = 845;
    r.endDate = 261223;
    r.endTime = 1439;
    r.logStart = 0xfffffff0u;
    r.logEnd = 256;
    r.disconnect = SlipLink;
    r.noShow = NoShowNone;
    return r;
}

TEST(CallRecordTest, StoredFormHasEveryFieldAtItsOffset) {
    unsigned char out[kCallRecordSize];
    // The fill makes a gap or padding byte that the encoder leaves unwritten show up as 0xAA
    // instead of passing as zero by luck.
    std::memset(out, 0xAA, sizeof out);
    encodeCallRecord(sampleRecord(), out);
    const unsigned char expectedHead[36] = {
        0xfe, 0xff, 0x01, 0x00, 0x04, 0x03, 0x00, 0x00,  // node, type, downloads, gap
        0x05, 0x06, 0x07, 0x08, 0xff, 0xff, 0x00, 0x00,  // downloadBytes, uploads, gap
        0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x01, 0x00,  // uploadBytes, messages, chat
        0x01, 0x00, 0x1a, 0x1b, 0x80, 0x70, 0x00, 0x00,  // newUser, security, connectRate
        0x20, 0x21, 0x22, 0x23};                         // numCalls
    EXPECT_EQ(0, std::memcmp(out, expectedHead, sizeof expectedHead));
    EXPECT_STREQ("ANNA SMITH", reinterpret_cast<char*>(out + 36));
    EXPECT_STREQ("ANYTOWN, NY", reinterpret_cast<char*>(out + 62));
    // The name takes bytes 36 to 45, so 46 to 61 must be zero up to the end of its 26-byte field.
    for (int i = 36 + 10; i < 62; ++i) EXPECT_EQ(0, out[i]) << "user byte " << i;
    for (int i = 62 + 11; i < 88; ++i) EXPECT_EQ(0, out[i]) << "location byte " << i;
    EXPECT_EQ(261222, decodeSigned32(out + 88));
    EXPECT_EQ(845, decodeSigned32(out + 92));
    EXPECT_EQ(261223, decodeSigned32(out + 96));
    EXPECT_EQ(1439, decodeSigned32(out + 100));
    EXPECT_EQ(0xfffffff0u, decodeFixed32(out + 104));
    EXPECT_EQ(256u, decodeFixed32(out + 108));
    EXPECT_EQ(4, out[112]);
    EXPECT_EQ(255, out[113]);
    for (int i = 114; i < 132; ++i) EXPECT_EQ(0, out[i]) << "reserved byte " << i;
}

TEST(CallRecordTest, DecodeGivesBackWhatWasEncoded) {
    unsigned char out[kCallRecordSize];
    CallRecord original = sampleRecord();
    encodeCallRecord(original, out);
    CallRecord back = decodeCallRecord(out);
    // Comparing the stored forms instead of the structs keeps padding between members, whose bytes
    // are unspecified, out of the result.
    unsigned char again[kCallRecordSize];
    encodeCallRecord(back, again);
    EXPECT_EQ(0, std::memcmp(out, again, kCallRecordSize));
    EXPECT_EQ(-1, back.uploads);
    EXPECT_EQ(-2, back.node);
}

TEST(CallRecordTest, DecodeCutsATextWithoutZeroByte) {
    unsigned char in[kCallRecordSize] = {};
    std::memset(in + CallRecordOffset::user, 'X', kTextFieldSize);
    CallRecord back = decodeCallRecord(in);
    EXPECT_EQ(25u, std::strlen(back.user));
}

// Every byte of the stored form belongs to one field, but for the two gaps
// and the reserved tail; and each field is found by its name.
TEST(CallRecordTest, FieldTableCoversTheStoredFormOnce) {
    int owners[kCallRecordSize] = {};
    for (const CallRecordField& field : kCallRecordFields) {
        // Stops before the loop below could count past the end of owners.
        ASSERT_LE(field.offset + callFieldWidth(field), kCallRecordSize) << field.name;
        for (std::size_t i = 0; i < callFieldWidth(field); ++i) ++owners[field.offset + i];
        EXPECT_EQ(field.offset, callFieldOffset(field.name)) << field.name;
    }
    for (std::size_t i = 0; i < kCallRecordSize; ++i) {
        bool unused = i == 6 || i == 7 || i == 14 || i == 15 || i >= 114;
        EXPECT_EQ(unused ? 0 : 1, owners[i]) << "byte " << i;
    }
    // An unknown name gives the size itself, an offset no field can have.
    EXPECT_EQ(kCallRecordSize, callFieldOffset("no such field"));
}

// A number read through the table is the member's value, unsigned ones too.
TEST(CallRecordTest, FieldNumbersAreTheMembers) {
    CallRecord r = sampleRecord();
    // The values are 64 bits wide so that logStart stays 4294967280; in a signed 32-bit number the
    // same bits would read as -16.
    const struct {
        const char* name;
        std::int64_t value;
    } cases[] = {{"node", -2},
                 {"uploads", -1},
                 {"connectRate", 28800},
                 {"logStart", 0xfffffff0},
                 {"noShow", 255},
                 {"disconnect", SlipLink},
                 {"numCalls", 0x23222120},
                 {"endTime", 1439}};
    for (const auto& c : cases) {
        const CallRecordField* found = nullptr;
        for (const CallRecordField& field : kCallRecordFields)
            if (std::strcmp(field.name, c.name) == 0) found = &field;
        ASSERT_NE(nullptr, found) << c.name;
        EXPECT_EQ(c.value, callFieldNumber(r, *found)) << c.name;
    }
}

TEST(CallRecordTest, BlankRecordIsAllZero) {
    unsigned char out[kCallRecordSize];
    std::memset(out, 0xAA, sizeof out);
    encodeCallRecord(blankRecord, out);
    for (unsigned char b : out) EXPECT_EQ(0, b);
}

}  // namespace
