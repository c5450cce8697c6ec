/*
 * Converts a call record to its stored bytes and back, both ways led by kCallRecordFields, so a
 * row added there needs no change here as long as its kind is known. Encoding walks the table at
 * run time, while decoding is unrolled from it by templates.
 */
#include "record/call_record.h"

#include <cstring>
#include <iterator>
#include <utility>

#include "util/coding.h"

namespace {

// The table in stored order, no field over the next or past the reserved bytes.
constexpr bool fieldsInOrder() {
    // end is where the previous field stopped. A gap passes: downloads ends at 6 and downloadBytes
    // starts at 8. The last field must close exactly at the reserved bytes: noShow, 113 + 1 = 114.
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
    // The gaps and reserved bytes have no row in the table, so only this sets them to zero.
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

namespace {

// One field of the table, its kind known when compiled: a history of a
// million calls is read field by field without a switch per field.
template <std::size_t I>
void decodeField(const unsigned char* in, CallRecord& record) {
    // Being constexpr, the row lets each if constexpr below keep just the branch for its kind.
    constexpr CallRecordField field = kCallRecordFields[I];
    const unsigned char* at = in + field.offset;
    if constexpr (field.kind == CallFieldKind::Signed16) {
        record.*field.signed16 = decodeSigned16(at);
    } else if constexpr (field.kind == CallFieldKind::Signed32) {
        record.*field.signed32 = decodeSigned32(at);
    } else if constexpr (field.kind == CallFieldKind::Fixed32) {
        record.*field.fixed32 = decodeFixed32(at);
    } else if constexpr (field.kind == CallFieldKind::Byte) {
        record.*field.byte = *at;
    } else {
        decodeText(record.*field.text, at, kTextFieldSize);
        (record.*field.text)[kTextFieldSize - 1] = '\0';
    }
}

template <std::size_t... I>
void decodeFields(const unsigned char* in, CallRecord& record, std::index_sequence<I...>) {
    (decodeField<I>(in, record), ...);
}

}  // namespace

CallRecord decodeCallRecord(const unsigned char in[kCallRecordSize]) {
    CallRecord record;
    // Makes the indices 0 to 21, one for each row, and so one decodeField call per field.
    decodeFields(in, record, std::make_index_sequence<std::size(kCallRecordFields)>());
    return record;
}
