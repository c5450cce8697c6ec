#include "record/call_record.h"

#include <cstring>

#include "util/coding.h"

namespace {

// The table in stored order, no field over the next or past the reserved bytes.
constexpr bool fieldsInOrder() {
    std::size_t end = 0;
    for (const CallRecordField& field : kCallRecordFields) {
        if (field.offset < end) return false;
        end = field.offset + callFieldWidth(field);
    }
    return end == CallRecordOffset::reserved;
}
static_assert(fieldsInOrder());

}  // namespace

void encodeCallRecord(const CallRecord& record, unsigned char out[kCallRecordSize]) {
    std::memset(out, 0, kCallRecordSize);
    for (const CallRecordField& field : kCallRecordFields) {
        unsigned char* at = out + field.offset;
        switch (field.kind) {
        case CallFieldKind::Signed16: encodeSigned16(at, record.*field.signed16); break;
        case CallFieldKind::Signed32: encodeSigned32(at, record.*field.signed32); break;
        case CallFieldKind::Fixed32: encodeFixed32(at, record.*field.fixed32); break;
        case CallFieldKind::Byte: *at = record.*field.byte; break;
        case CallFieldKind::Text: encodeText(at, record.*field.text, kTextFieldSize); break;
        }
    }
}

CallRecord decodeCallRecord(const unsigned char in[kCallRecordSize]) {
    CallRecord record;
    for (const CallRecordField& field : kCallRecordFields) {
        const unsigned char* at = in + field.offset;
        switch (field.kind) {
        case CallFieldKind::Signed16: record.*field.signed16 = decodeSigned16(at); break;
        case CallFieldKind::Signed32: record.*field.signed32 = decodeSigned32(at); break;
        case CallFieldKind::Fixed32: record.*field.fixed32 = decodeFixed32(at); break;
        case CallFieldKind::Byte: record.*field.byte = *at; break;
        case CallFieldKind::Text:
            decodeText(record.*field.text, at, kTextFieldSize);
            (record.*field.text)[kTextFieldSize - 1] = '\0';
            break;
        }
    }
    return record;
}
