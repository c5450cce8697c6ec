#include "record/call_record.h"

#include <cstring>

#include "util/coding.h"

void encodeCallRecord(const CallRecord& record, unsigned char out[kCallRecordSize]) {
    namespace O = CallRecordOffset;
    std::memset(out, 0, kCallRecordSize);
    encodeSigned16(out + O::node, record.node);
    encodeSigned16(out + O::type, record.type);
    encodeSigned16(out + O::downloads, record.downloads);
    encodeSigned32(out + O::downloadBytes, record.downloadBytes);
    encodeSigned16(out + O::uploads, record.uploads);
    encodeSigned32(out + O::uploadBytes, record.uploadBytes);
    encodeSigned16(out + O::messages, record.messages);
    encodeSigned16(out + O::chat, record.chat);
    encodeSigned16(out + O::newUser, record.newUser);
    encodeSigned16(out + O::security, record.security);
    encodeSigned32(out + O::connectRate, record.connectRate);
    encodeSigned32(out + O::numCalls, record.numCalls);
    encodeText(out + O::user, record.user, kTextFieldSize);
    encodeText(out + O::location, record.location, kTextFieldSize);
    encodeSigned32(out + O::startDate, record.startDate);
    encodeSigned32(out + O::startTime, record.startTime);
    encodeSigned32(out + O::endDate, record.endDate);
    encodeSigned32(out + O::endTime, record.endTime);
    encodeFixed32(out + O::logStart, record.logStart);
    encodeFixed32(out + O::logEnd, record.logEnd);
    out[O::disconnect] = record.disconnect;
    out[O::noShow] = record.noShow;
}

CallRecord decodeCallRecord(const unsigned char in[kCallRecordSize]) {
    namespace O = CallRecordOffset;
    CallRecord record;
    record.node = decodeSigned16(in + O::node);
    record.type = decodeSigned16(in + O::type);
    record.downloads = decodeSigned16(in + O::downloads);
    record.downloadBytes = decodeSigned32(in + O::downloadBytes);
    record.uploads = decodeSigned16(in + O::uploads);
    record.uploadBytes = decodeSigned32(in + O::uploadBytes);
    record.messages = decodeSigned16(in + O::messages);
    record.chat = decodeSigned16(in + O::chat);
    record.newUser = decodeSigned16(in + O::newUser);
    record.security = decodeSigned16(in + O::security);
    record.connectRate = decodeSigned32(in + O::connectRate);
    record.numCalls = decodeSigned32(in + O::numCalls);
    decodeText(record.user, in + O::user, kTextFieldSize);
    decodeText(record.location, in + O::location, kTextFieldSize);
    record.user[kTextFieldSize - 1] = '\0';
    record.location[kTextFieldSize - 1] = '\0';
    record.startDate = decodeSigned32(in + O::startDate);
    record.startTime = decodeSigned32(in + O::startTime);
    record.endDate = decodeSigned32(in + O::endDate);
    record.endTime = decodeSigned32(in + O::endTime);
    record.logStart = decodeFixed32(in + O::logStart);
    record.logEnd = decodeFixed32(in + O::logEnd);
    record.disconnect = in[O::disconnect];
    record.noShow = in[O::noShow];
    return record;
}
