// The call record: everything one run learns about the session it handles,
// and its stored form, which is also the layout of a ring slot in the
// statistics file (doc/call-record.md).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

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

// How a field is stored: little-endian whole numbers, signed or not, one
// byte, or a text of kTextFieldSize bytes ended by a zero byte.
enum class CallFieldKind : std::uint8_t { Signed16, Signed32, Fixed32, Byte, Text };

// One field of the stored form: its name (as the viewer's exports name it),
// its offset, how it is stored, and the member that holds it (the one of
// its kind; the others null).
struct CallRecordField {
    const char* name;
    std::size_t offset;
    CallFieldKind kind;
    std::int16_t CallRecord::*signed16 = nullptr;
    std::int32_t CallRecord::*signed32 = nullptr;
    std::uint32_t CallRecord::*fixed32 = nullptr;
    std::uint8_t CallRecord::*byte = nullptr;
    char (CallRecord::*text)[kTextFieldSize] = nullptr;
};

// A row of the table, its kind told by its member's type.
template <typename Member>
constexpr CallRecordField callField(const char* name, std::size_t offset,
                                    Member CallRecord::*member) {
    CallRecordField f{name, offset, CallFieldKind::Text};
    if constexpr (std::is_same_v<Member, std::int16_t>) {
        f.kind = CallFieldKind::Signed16;
        f.signed16 = member;
    } else if constexpr (std::is_same_v<Member, std::int32_t>) {
        f.kind = CallFieldKind::Signed32;
        f.signed32 = member;
    } else if constexpr (std::is_same_v<Member, std::uint32_t>) {
        f.kind = CallFieldKind::Fixed32;
        f.fixed32 = member;
    } else if constexpr (std::is_same_v<Member, std::uint8_t>) {
        f.kind = CallFieldKind::Byte;
        f.byte = member;
    } else {
        static_assert(std::is_same_v<Member, char[kTextFieldSize]>, "no such kind of field");
        f.text = member;
    }
    return f;
}

// The fields of the stored form in their stored order.  Bytes 6-7 and
// 14-15 are gaps and 114-131 are reserved; all three stay zero in every
// stored record.
inline constexpr CallRecordField kCallRecordFields[] = {
    callField("node", 0, &CallRecord::node),
    callField("type", 2, &CallRecord::type),
    callField("downloads", 4, &CallRecord::downloads),
    callField("downloadBytes", 8, &CallRecord::downloadBytes),
    callField("uploads", 12, &CallRecord::uploads),
    callField("uploadBytes", 16, &CallRecord::uploadBytes),
    callField("messages", 20, &CallRecord::messages),
    callField("chat", 22, &CallRecord::chat),
    callField("newUser", 24, &CallRecord::newUser),
    callField("security", 26, &CallRecord::security),
    callField("connectRate", 28, &CallRecord::connectRate),
    callField("numCalls", 32, &CallRecord::numCalls),
    callField("user", 36, &CallRecord::user),
    callField("location", 62, &CallRecord::location),
    callField("startDate", 88, &CallRecord::startDate),
    callField("startTime", 92, &CallRecord::startTime),
    callField("endDate", 96, &CallRecord::endDate),
    callField("endTime", 100, &CallRecord::endTime),
    callField("logStart", 104, &CallRecord::logStart),
    callField("logEnd", 108, &CallRecord::logEnd),
    callField("disconnect", 112, &CallRecord::disconnect),
    callField("noShow", 113, &CallRecord::noShow),
};

// How many bytes a field takes.
constexpr std::size_t callFieldWidth(const CallRecordField& field) {
    switch (field.kind) {
    case CallFieldKind::Signed16: return 2;
    case CallFieldKind::Signed32:
    case CallFieldKind::Fixed32: return 4;
    case CallFieldKind::Byte: return 1;
    case CallFieldKind::Text: return kTextFieldSize;
    }
    return 0;
}

// A number field's value (0 for a text).
constexpr std::int64_t callFieldNumber(const CallRecord& record, const CallRecordField& field) {
    switch (field.kind) {
    case CallFieldKind::Signed16: return record.*field.signed16;
    case CallFieldKind::Signed32: return record.*field.signed32;
    case CallFieldKind::Fixed32: return record.*field.fixed32;
    case CallFieldKind::Byte: return record.*field.byte;
    case CallFieldKind::Text: return 0;
    }
    return 0;
}

// The offset of the field of this name, from the table.
constexpr std::size_t callFieldOffset(const char* name) {
    for (const CallRecordField& field : kCallRecordFields) {
        const char* a = field.name;
        const char* b = name;
        while (*a && *a == *b) ++a, ++b;
        if (*a == *b) return field.offset;
    }
    return kCallRecordSize;
}

// Offsets of the stored form, by name, for code that reads one field of a
// stored record.
namespace CallRecordOffset {
constexpr std::size_t downloads = callFieldOffset("downloads");
constexpr std::size_t user = callFieldOffset("user");
constexpr std::size_t startDate = callFieldOffset("startDate");
constexpr std::size_t startTime = callFieldOffset("startTime");
constexpr std::size_t endDate = callFieldOffset("endDate");
constexpr std::size_t endTime = callFieldOffset("endTime");
constexpr std::size_t logStart = callFieldOffset("logStart");
constexpr std::size_t logEnd = callFieldOffset("logEnd");
constexpr std::size_t noShow = callFieldOffset("noShow");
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
