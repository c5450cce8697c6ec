#include "stats/history_file.h"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/replace_file.h"

namespace {

constexpr std::uint64_t kLargestPosition = 0x7FFFFFFF;  // DosSetFilePtr takes a LONG

APIRET seekTo(HFILE file, std::uint64_t offset) {
    if (offset > kLargestPosition) return ERROR_NEGATIVE_SEEK;
    ULONG position = 0;
    APIRET rc = DosSetFilePtr(file, static_cast<LONG>(offset), FILE_BEGIN, &position);
    if (rc != NO_ERROR) return rc;
    return position == offset ? NO_ERROR : ERROR_NEGATIVE_SEEK;
}

}  // namespace

APIRET historyReadAt(HFILE file, std::uint64_t offset, unsigned char* bytes, std::size_t count) {
    APIRET rc = seekTo(file, offset);
    for (std::size_t done = 0; rc == NO_ERROR && done < count;) {
        ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(count - done, 1u << 20));
        ULONG actual = 0;
        rc = DosRead(file, bytes + done, chunk, &actual);
        if (rc == NO_ERROR && actual == 0) return ERROR_READ_FAULT;
        done += actual;
    }
    return rc;
}

APIRET historyWriteAt(HFILE file, std::uint64_t offset, const unsigned char* bytes,
                      std::size_t count) {
    if (offset + count > kLargestPosition) return ERROR_HANDLE_DISK_FULL;
    APIRET rc = seekTo(file, offset);
    if (rc != NO_ERROR) return rc;
    ULONG written = 0;
    rc = DosWrite(file, bytes, static_cast<ULONG>(count), &written);
    if (rc == NO_ERROR && written != count) rc = ERROR_DISK_FULL;
    return rc;
}

APIRET historyFileSize(HFILE file, std::uint64_t* size) {
    ULONG end = 0;
    APIRET rc = DosSetFilePtr(file, 0, FILE_END, &end);
    *size = end;
    return rc;
}

std::vector<unsigned char> encodeHistoryCalls(const std::vector<HistoryCall>& calls) {
    std::vector<unsigned char> bytes(calls.size() * kHistoryRecordSize);
    for (std::size_t i = 0; i < calls.size(); ++i)
        encodeHistoryRecord(calls[i], bytes.data() + i * kHistoryRecordSize);
    return bytes;
}

APIRET writeNewFile(const std::string& name, const std::vector<unsigned char>& bytes) {
    HFILE file = 0;
    // Aside until it is whole, on every file system: a kill never leaves
    // name on a file that is cut short.
    APIRET rc = openAside(name.c_str(), &file);
    if (rc == ERROR_OPEN_FAILED) return ERROR_FILE_EXISTS;  // how the open refuses a taken name
    if (rc != NO_ERROR) return rc;
    rc = historyWriteAt(file, 0, bytes.data(), bytes.size());
    if (rc == NO_ERROR) rc = DosResetBuffer(file);
    if (rc == NO_ERROR) rc = placeAsNew(file);
    APIRET closed = DosClose(file);  // a file not put in place goes with its handle
    return rc != NO_ERROR ? rc : closed;
}

namespace {

// Opens name read-only, denying writers while it reads.
APIRET openForReading(const std::string& name, HFILE* file, std::uint64_t* size) {
    ULONG action = 0;
    APIRET rc = DosOpen(name.c_str(), file, &action, 0, FILE_NORMAL,
                        OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                        OPEN_ACCESS_READONLY | OPEN_SHARE_DENYWRITE, nullptr);
    if (rc != NO_ERROR) return rc;
    rc = historyFileSize(*file, size);
    if (rc != NO_ERROR) DosClose(*file);
    return rc;
}

// 143 KB, as cat reads: the piece stays in the processor's cache while it
// is checked and counted, and leaves room there for the counts.
constexpr std::size_t kPieceRecords = 1024;

// What reading a part of the records found.
struct PartRead {
    APIRET rc = NO_ERROR;
    RecordTally tally;  // which of its records are sound
};

// Reads records first to end in pieces into one reused buffer (reading is
// held while a piece is read when parts are read at once through the one
// handle), checks each piece's records three at a time, and hands the
// sound ones to take a stretch at a time, in order, skipping those that
// fail their check: a history of a million calls is never held whole in
// memory.
template <typename Take>
PartRead readPart(HFILE file, std::mutex* reading, std::uint64_t first, std::uint64_t end,
                  Take take) {
    PartRead part;
    part.tally = startTally(first);
    std::vector<unsigned char> piece(kPieceRecords * kHistoryRecordSize);
    for (std::uint64_t at = first; at < end;) {
        const std::size_t count =
            static_cast<std::size_t>(std::min<std::uint64_t>(kPieceRecords, end - at));
        {
            std::unique_lock<std::mutex> held;
            if (reading) held = std::unique_lock<std::mutex>(*reading);
            part.rc = historyReadAt(file, historyRecordOffset(at), piece.data(),
                                    count * kHistoryRecordSize);
        }
        if (part.rc != NO_ERROR) break;
        tallyRecords(part.tally, piece.data(), count, [&](std::size_t index, std::size_t sound) {
            take(piece.data() + index * kHistoryRecordSize, sound);
        });
        at += count;
    }
    return part;
}

// Opens name and judges its header.  False when there is nothing to read
// (rc says why, or verdict: no sound header); else file is open, with size
// bytes.
bool openHistory(const std::string& name, HFILE* file, std::uint64_t* size, HistoryVerdict& verdict,
                 APIRET& rc) {
    rc = openForReading(name, file, size);
    if (rc != NO_ERROR) return false;
    unsigned char header[kHistoryHeaderSize] = {};
    const std::size_t headerBytes =
        static_cast<std::size_t>(std::min<std::uint64_t>(*size, kHistoryHeaderSize));
    rc = historyReadAt(*file, 0, header, headerBytes);
    verdict = checkHistory(header, headerBytes);
    if (rc == NO_ERROR && verdict.state == HistoryState::Sound) return true;
    DosClose(*file);
    return false;
}

// Reads the records in order, handing the sound ones to take a stretch at
// a time.
template <typename Expect, typename Take>
APIRET readRecords(const std::string& name, HistoryVerdict& verdict, Expect expect, Take take) {
    HFILE file = 0;
    std::uint64_t size = 0;
    APIRET rc = NO_ERROR;
    if (!openHistory(name, &file, &size, verdict, rc)) return rc;
    const std::uint64_t records = (size - kHistoryHeaderSize) / kHistoryRecordSize;
    expect(static_cast<std::size_t>(records));
    PartRead all = readPart(file, nullptr, 0, records, take);
    DosClose(file);
    if (all.rc == NO_ERROR) verdict = verdictOf(all.tally, size);
    return all.rc;
}

// Hands every record of a piece to take, decoded (their checksums held).
template <typename Take>
auto eachRecord(Take take) {
    return [take](const unsigned char* records, std::size_t count) {
        HistoryCall call;
        for (const unsigned char* at = records; at < records + count * kHistoryRecordSize;
             at += kHistoryRecordSize) {
            call.record = decodeCallRecord(at + HistoryOffset::record);
            call.flags = at[HistoryOffset::flags];
            take(call);
        }
    };
}

// The newest count of the sound records before soundEnd that are not kept
// out of the ring, oldest first, read back from the end in pieces (the
// damaged ones skipped, as they were the first time).
APIRET readTailCalls(HFILE file, std::uint64_t soundEnd, std::size_t count,
                     std::vector<StoredCall>& tail) {
    std::vector<StoredCall> newestFirst;
    std::vector<unsigned char> piece;
    std::uint64_t end = soundEnd;
    while (newestFirst.size() < count && end > 0) {
        std::uint64_t from = end - std::min<std::uint64_t>(end, count);
        piece.resize(static_cast<std::size_t>(end - from) * kHistoryRecordSize);
        APIRET rc = historyReadAt(file, historyRecordOffset(from), piece.data(), piece.size());
        if (rc != NO_ERROR) return rc;
        HistoryCall call;
        for (std::uint64_t i = end; i > from && newestFirst.size() < count; --i) {
            if (!decodeHistoryRecord(piece.data() + (i - 1 - from) * kHistoryRecordSize, &call))
                continue;
            if (!(call.flags & HistoryKeptOut)) newestFirst.push_back(StoredCall{-1, call.record});
        }
        end = from;
    }
    tail.assign(newestFirst.rbegin(), newestFirst.rend());
    return NO_ERROR;
}

}  // namespace

APIRET readHistoryFile(const std::string& name, HistoryRead& history) {
    history = HistoryRead{};
    return readRecords(
        name, history.verdict, [&](std::size_t count) { history.calls.reserve(count); },
        eachRecord([&](const HistoryCall& call) { history.calls.push_back(call); }));
}

APIRET readHistoryCalls(const std::string& name, HistoryVerdict& verdict,
                        std::vector<StoredCall>& calls) {
    verdict = HistoryVerdict{};
    return readRecords(
        name, verdict, [&](std::size_t count) { calls.reserve(count + kNewLastSlot + 1); },
        eachRecord([&](const HistoryCall& call) {
            if (call.flags & HistoryKeptOut) return;
            calls.push_back(StoredCall{-1, call.record});
        }));
}

APIRET scanHistoryFile(const std::string& name, std::size_t parts, std::size_t tailCalls,
                       HistoryVerdict& verdict,
                       const std::function<void(std::size_t part, const unsigned char* records,
                                                std::size_t count)>& take,
                       std::vector<StoredCall>& tail, std::size_t& partsCounted) {
    verdict = HistoryVerdict{};
    tail.clear();
    partsCounted = 0;
    HFILE file = 0;
    std::uint64_t size = 0;
    APIRET rc = NO_ERROR;
    if (!openHistory(name, &file, &size, verdict, rc)) return rc;
    const std::uint64_t records = (size - kHistoryHeaderSize) / kHistoryRecordSize;
    // A part of fewer than 8 pieces is not worth a thread of its own.
    parts = static_cast<std::size_t>(std::clamp<std::uint64_t>(records / (8 * kPieceRecords), 1,
                                                               std::max<std::size_t>(parts, 1)));
    std::vector<PartRead> read(parts);
    std::mutex reading;
    auto readOne = [&](std::size_t p) {
        read[p] = readPart(
            file, parts > 1 ? &reading : nullptr, records * p / parts, records * (p + 1) / parts,
            [&](const unsigned char* bytes, std::size_t count) { take(p, bytes, count); });
    };
    std::vector<std::thread> threads;
    for (std::size_t p = 1; p < parts; ++p) {
        try {
            threads.emplace_back(readOne, p);
        } catch (const std::system_error&) {
            break;  // no thread to be had: the rest are read here, after the first
        }
    }
    readOne(0);
    for (std::thread& thread : threads) thread.join();
    for (std::size_t p = threads.size() + 1; p < parts; ++p) readOne(p);
    // The parts are judged together, in order: a record that fails its
    // check is damage or torn tail by what the parts after it hold.
    RecordTally all = startTally(0);
    for (std::size_t p = 0; p < parts && rc == NO_ERROR; ++p) {
        rc = read[p].rc;
        if (rc == NO_ERROR) joinTally(all, read[p].tally);
    }
    if (rc == NO_ERROR) {
        partsCounted = parts;
        verdict = verdictOf(all, size);
        rc = readTailCalls(file, verdict.soundEnd, tailCalls, tail);
    }
    DosClose(file);
    return rc;
}