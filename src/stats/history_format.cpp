#include "stats/history_format.h"

#include <array>
#include <cstring>
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#endif

#include "util/coding.h"

namespace {

// Eight characters with no closing zero, so sizeof kSignature is exactly the number of bytes
// copied and compared.
constexpr unsigned char kSignature[8] = {'T', 'B', 'C', 'A', 'L', 'L', 'S', 0x1A};

// CRC-32C (Castagnoli), reflected, as leveldb's log records carry it.
constexpr std::uint32_t kCastagnoli = 0x82F63B78u;

// Each entry is what eight single-bit steps make of one byte value. For n = 128, seven shifts
// bring the bit down to 1 and the eighth step gives kCastagnoli itself, so table[128] is
// 0x82F63B78.
std::array<std::uint32_t, 256> makeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? kCastagnoli ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

// Takes and returns the running value without the inversions at start and end; historyChecksum
// applies those. The table is built on the first call, and the language makes that safe when
// several reading threads arrive together.
std::uint32_t crcBytewise(std::uint32_t crc, const unsigned char* bytes, std::size_t count) {
    static const std::array<std::uint32_t, 256> table = makeCrcTable();
    for (std::size_t i = 0; i < count; ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The processor's own CRC-32C instruction (SSE 4.2): a history of a million
// calls is checked in milliseconds where the table takes a third of a second.
__attribute__((target("sse4.2"))) std::uint32_t crcByInstruction(std::uint32_t crc,
                                                                 const unsigned char* bytes,
                                                                 std::size_t count) {
    // Runs only after hasCrcInstruction has said yes: the target attribute lets this compile for
    // any x86-64, but the instruction faults on a processor without it. Eight bytes go at a time
    // and the rest singly, so 20 bytes take two words and four single steps.
    std::uint64_t wide = crc;
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, 8);  // the instruction reads little-endian, as we store
        wide = __builtin_ia32_crc32di(wide, word);
    }
    crc = static_cast<std::uint32_t>(wide);
    for (; i < count; ++i) crc = __builtin_ia32_crc32qi(crc, bytes[i]);
    return crc;
}

// Three records' checksums at once: the instruction takes three cycles to
// give its answer but starts a new one every cycle, so three chains that do
// not wait for each other check the history three times as fast as one.
__attribute__((target("sse4.2"))) void crc3ByInstruction(const unsigned char* a,
                                                         const unsigned char* b,
                                                         const unsigned char* c, std::size_t count,
                                                         std::uint32_t out[3]) {
    // Unlike crcByInstruction, this does both inversions itself, so each out value equals
    // historyChecksum of the same bytes and can be compared with a stored checksum directly. All
    // three inputs must have count bytes.
    std::uint64_t x = 0xFFFFFFFFu, y = 0xFFFFFFFFu, z = 0xFFFFFFFFu;
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        std::uint64_t u, v, w;
        std::memcpy(&u, a + i, 8);
        std::memcpy(&v, b + i, 8);
        std::memcpy(&w, c + i, 8);
        x = __builtin_ia32_crc32di(x, u);
        y = __builtin_ia32_crc32di(y, v);
        z = __builtin_ia32_crc32di(z, w);
    }
    auto x32 = static_cast<std::uint32_t>(x), y32 = static_cast<std::uint32_t>(y),
         z32 = static_cast<std::uint32_t>(z);
    for (; i < count; ++i) {
        x32 = __builtin_ia32_crc32qi(x32, a[i]);
        y32 = __builtin_ia32_crc32qi(y32, b[i]);
        z32 = __builtin_ia32_crc32qi(z32, c[i]);
    }
    out[0] = x32 ^ 0xFFFFFFFFu;
    out[1] = y32 ^ 0xFFFFFFFFu;
    out[2] = z32 ^ 0xFFFFFFFFu;
}

// Asked of the processor itself (CPUID leaf 1, ECX bit 20) the first time a
// checksum is made: __builtin_cpu_supports would bring in the compiler
// runtime's detection of every feature, run at the start of every program,
// a run that stores no history record among them.
bool hasCrcInstruction() {
    static const bool has = [] {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_SSE4_2) != 0;
    }();
    return has;
}
#else
void crc3ByInstruction(const unsigned char*, const unsigned char*, const unsigned char*,
                       std::size_t, std::uint32_t[3]) {}
std::uint32_t crcByInstruction(std::uint32_t crc, const unsigned char* bytes, std::size_t count) {
    return crcBytewise(crc, bytes, count);
}
bool hasCrcInstruction() { return false; }
#endif

}  // namespace

std::uint32_t historyChecksum(const unsigned char* bytes, std::size_t count) {
    std::uint32_t crc = 0xFFFFFFFFu;
    crc =
        hasCrcInstruction() ? crcByInstruction(crc, bytes, count) : crcBytewise(crc, bytes, count);
    return crc ^ 0xFFFFFFFFu;
}

void encodeHistoryHeader(unsigned char out[kHistoryHeaderSize]) {
    std::memcpy(out + HistoryOffset::signature, kSignature, sizeof kSignature);
    encodeFixed32(out + HistoryOffset::version, kHistoryVersion);
    encodeFixed32(out + HistoryOffset::recordSize, kHistoryRecordSize);
}

bool isHistoryHeader(const unsigned char in[kHistoryHeaderSize]) {
    return std::memcmp(in + HistoryOffset::signature, kSignature, sizeof kSignature) == 0 &&
           decodeFixed32(in + HistoryOffset::version) == kHistoryVersion &&
           decodeFixed32(in + HistoryOffset::recordSize) == kHistoryRecordSize;
}

// The checksum covers the flags and the three zero bytes as well as the call, so it is computed
// last, and changing a flag later means encoding it anew. Zeroing the spare bytes makes equal
// calls with equal flags give equal records.
void encodeHistoryRecordFrom(const unsigned char record[kCallRecordSize], std::uint8_t flags,
                             unsigned char out[kHistoryRecordSize]) {
    std::memcpy(out + HistoryOffset::record, record, kCallRecordSize);
    out[HistoryOffset::flags] = flags;
    out[HistoryOffset::flags + 1] = out[HistoryOffset::flags + 2] = out[HistoryOffset::flags + 3] =
        0;
    encodeFixed32(out + HistoryOffset::checksum, historyChecksum(out, HistoryOffset::checksum));
}

void encodeHistoryRecord(const HistoryCall& call, unsigned char out[kHistoryRecordSize]) {
    unsigned char record[kCallRecordSize];
    encodeCallRecord(call.record, record);
    encodeHistoryRecordFrom(record, call.flags, out);
}

// The checksum is tested before anything is decoded, so on false the caller's call keeps what it
// held.
bool decodeHistoryRecord(const unsigned char in[kHistoryRecordSize], HistoryCall* call) {
    if (decodeFixed32(in + HistoryOffset::checksum) != historyChecksum(in, HistoryOffset::checksum))
        return false;
    call->record = decodeCallRecord(in + HistoryOffset::record);
    call->flags = in[HistoryOffset::flags];
    return true;
}

bool sameSession(const CallRecord& a, const CallRecord& b) {
    return a.node == b.node && a.type == b.type && a.startDate == b.startDate &&
           a.startTime == b.startTime && a.endDate == b.endDate && a.endTime == b.endTime &&
           a.logStart == b.logStart && a.logEnd == b.logEnd;
}

// Compares the same fields as sameSession, but on stored bytes, so a field added to one belongs in
// the other. The bytes from downloads up to startDate are skipped: two records that differ only
// there are the same session. A history record may be passed too, since it begins with the call's
// bytes.
bool sameStoredSession(const unsigned char a[kCallRecordSize],
                       const unsigned char b[kCallRecordSize]) {
    // node and type; then start date and time, end date and time, logStart, logEnd.
    constexpr std::size_t from = CallRecordOffset::startDate;
    constexpr std::size_t to = CallRecordOffset::logEnd + 4;
    return std::memcmp(a, b, CallRecordOffset::downloads) == 0 &&
           std::memcmp(a + from, b + from, to - from) == 0;
}

namespace {

bool recordHolds(const unsigned char* record, std::uint32_t checksum) {
    return decodeFixed32(record + HistoryOffset::checksum) == checksum;
}

}  // namespace

// Bytes beyond the last whole record are not looked at; callers find them by comparing the end of
// the sound records with the file size. With seven records of which the fifth is bad, the first
// three pass together, then the second group fails at k = 1 and the result is 3 + 1 = 4.
std::uint64_t soundRecordsIn(const unsigned char* bytes, std::size_t count) {
    const std::size_t records = count / kHistoryRecordSize;
    std::size_t sound = 0;
    if (hasCrcInstruction()) {
        for (; sound + 3 <= records; sound += 3) {
            const unsigned char* a = bytes + sound * kHistoryRecordSize;
            std::uint32_t sums[3];
            crc3ByInstruction(a, a + kHistoryRecordSize, a + 2 * kHistoryRecordSize,
                              HistoryOffset::checksum, sums);
            // The first of the three that fails ends the history.
            for (std::size_t k = 0; k < 3; ++k)
                if (!recordHolds(a + k * kHistoryRecordSize, sums[k])) return sound + k;
        }
    }
    // Takes the one or two records left over from the groups of three, or all of them where the
    // instruction is missing.
    for (; sound < records; ++sound) {
        const unsigned char* record = bytes + sound * kHistoryRecordSize;
        if (!recordHolds(record, historyChecksum(record, HistoryOffset::checksum))) break;
    }
    return sound;
}
