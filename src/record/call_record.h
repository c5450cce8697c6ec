// The call record: everything one run learns about the session it handles,
// and its stored form, which is also the layout of a ring slot in the
// statistics file (doc/call-record.md).
#pragma once

#include <cstddef>
#include <cstdint>

enum SessionType : std::int16_t {
    Caller = 1,
    IncomingMail = 2,
    MailRun = 3,
};

enum DisconnectCode : std::uint8_t {
    Normal = 1,
    Abnormal = 2,
    PppLink = 3,
    SlipLink = 4,
};

// noShow when no no-show list names the user.
constexpr std::uint8_t NoShowNone = 255;

constexpr std::size_t kCallRecordSize = 132;
constexpr std::size_t kTextFieldSize = 26;  // user, location: 25 characters and a zero byte

struct CallRecord {
    std::int16_t node = 0;
    std::int16_t type = 0;  // SessionType once the login line is parsed
    std::int16_t downloads = 0;
    std::int32_t downloadBytes = 0;
    std::int16_t uploads = 0;
    std::int32_t uploadBytes = 0;
    std::int16_t messages = 0;
    std::int16_t chat = 0;
    std::int16_t newUser = 0;
    std::int16_t security = 0;
    std::int32_t connectRate = 0;
    std::int32_t numCalls = 0;
    char user[kTextFieldSize] = {};
    char location[kTextFieldSize] = {};
    std::int32_t startDate = 0;
    std::int32_t startTime = 0;
    std::int32_t endDate = 0;
    std::int32_t endTime = 0;
    std::uint32_t logStart = 0;
    std::uint32_t logEnd = 0;
    std::uint8_t disconnect = 0;  // DisconnectCode once the logoff line is parsed
    std::uint8_t noShow = 0;
};

// Offsets of the stored form.  Bytes 6-7 and 14-15 are gaps and 114-131 are
// reserved; all three stay zero in every stored record.
namespace CallRecordOffset {
constexpr std::size_t node = 0;
constexpr std::size_t type = 2;
constexpr std::size_t downloads = 4;
constexpr std::size_t downloadBytes = 8;
constexpr std::size_t uploads = 12;
constexpr std::size_t uploadBytes = 16;
constexpr std::size_t messages = 20;
constexpr std::size_t chat = 22;
constexpr std::size_t newUser = 24;
constexpr std::size_t security = 26;
constexpr std::size_t connectRate = 28;
constexpr std::size_t numCalls = 32;
constexpr std::size_t user = 36;
constexpr std::size_t location = 62;
constexpr std::size_t startDate = 88;
constexpr std::size_t startTime = 92;
constexpr std::size_t endDate = 96;
constexpr std::size_t endTime = 100;
constexpr std::size_t logStart = 104;
constexpr std::size_t logEnd = 108;
constexpr std::size_t disconnect = 112;
constexpr std::size_t noShow = 113;
constexpr std::size_t reserved = 114;
}  // namespace CallRecordOffset

// The all-zero record that fills the ring slots that hold no session.
inline constexpr CallRecord blankRecord{};

// Writes the 132-byte stored form, gaps and reserved bytes zero.
void encodeCallRecord(const CallRecord& record, unsigned char out[kCallRecordSize]);

// Reads a stored record back (the statistics viewer reads the ring).  A text
// field that a damaged slot left without a zero byte is cut at its last byte,
// so no reader runs past it.
CallRecord decodeCallRecord(const unsigned char in[kCallRecordSize]);
