// The head and the ring slots of a statistics file's bytes, decoded with the
// system's own decoders.  Bytes missing from a short file read as zero.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "record/call_record.h"
#include "stats/stats_format.h"

namespace tb {

inline StatsHead headOf(const std::string& file) {
    unsigned char bytes[kStatsHeadSize] = {};
    std::memcpy(bytes, file.data(), std::min(file.size(), kStatsHeadSize));
    return decodeStatsHead(bytes);
}

// The stored bytes of ring slot i.
inline std::string slotBytes(const std::string& file, std::int32_t slot) {
    std::string bytes = file.size() > ringSlotOffset(slot)
                            ? file.substr(ringSlotOffset(slot), kCallRecordSize)
                            : "";
    bytes.resize(kCallRecordSize, '\0');
    return bytes;
}

inline CallRecord slotOf(const std::string& file, std::int32_t slot) {
    std::string bytes = slotBytes(file, slot);
    return decodeCallRecord(reinterpret_cast<const unsigned char*>(bytes.data()));
}

}  // namespace tb
