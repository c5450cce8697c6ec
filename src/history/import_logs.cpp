#include "history/import_logs.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "callerlog/event_lines.h"
#include "callerlog/log_line.h"
#include "callerlog/log_sessions.h"
#include "history/work_threads.h"
#include "platform/dos.h"
#include "platform/host.h"
#include "platform/return_text.h"
#include "record/civil_date.h"
#include "stats/history_file.h"

namespace {

// A part of 4 MiB keeps every thread busy on a few logs and on one; a piece
// of 512 KiB is read at a time.
constexpr std::size_t kPartRecords = 65536;
constexpr std::size_t kPieceRecords = 8192;
constexpr std::uint64_t kLargestMove = 0x7FFFFFFF;  // DosSetFilePtr takes a LONG

APIRET openLog(const std::string& name, HFILE* file) {
    ULONG action = 0;
    return DosOpen(name.c_str(), file, &action, 0, FILE_NORMAL,
                   OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                   OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, nullptr);
}

// A log may be up to 4 GiB: its far parts are reached in two moves.
APIRET seekFar(HFILE file, std::uint64_t offset) {
    APIRET rc =
        DosSetFilePtr(file, static_cast<LONG>(std::min(offset, kLargestMove)), FILE_BEGIN, nullptr);
    for (std::uint64_t at = std::min(offset, kLargestMove); rc == NO_ERROR && at < offset;) {
        const std::uint64_t step = std::min(offset - at, kLargestMove);
        rc = DosSetFilePtr(file, static_cast<LONG>(step), FILE_CURRENT, nullptr);
        at += step;
    }
    return rc;
}

APIRET readFully(HFILE file, unsigned char* bytes, std::size_t count) {
    for (std::size_t done = 0; done < count;) {
        ULONG actual = 0;
        APIRET rc = DosRead(file, bytes + done, static_cast<ULONG>(count - done), &actual);
        if (rc != NO_ERROR) return rc;
        if (actual == 0) return ERROR_READ_FAULT;  // the log was cut meanwhile
        done += actual;
    }
    return NO_ERROR;
}

// A session as a run would store it: its files sized, the lists applied.
// False when it is not to go in, counted by why.
bool screened(LogSession& session, const NoShowLists& lists, ImportCounts& counts,
              ImportedCall& call) {
    ++counts.read;
    CallRecord& record = session.state.record;
    if (session.result != LoggedSession::Read) {
        ++counts.unparsable;
        return false;
    }
    std::optional<CallMinute> end = callEnd(record);
    if (!end) {
        ++counts.undated;
        return false;
    }
    for (const TransferFile& transfer : session.transfers) {
        FILESTATUS3 info;
        if (DosQueryPathInfo(transfer.path.c_str(), FIL_STANDARD, &info, sizeof info) == NO_ERROR)
            countTransfer(record, transfer.received, static_cast<std::int32_t>(info.cbFile));
    }
    const std::uint8_t list = noShowListOf(lists, record);
    if (list == 0) {
        ++counts.listZero;
        return false;
    }
    std::uint8_t flags = HistoryImported;
    if (list == 1)
        flags |= HistoryKeptOut;
    else
        record.noShow = list;
    unsigned char bytes[kCallRecordSize];
    encodeCallRecord(record, bytes);
    encodeHistoryRecordFrom(bytes, flags, call.record);
    call.end = *end;
    return true;
}

struct PartResult {
    ImportPart part;
    ImportCounts counts;
    APIRET rc = NO_ERROR;
};

void readPart(const ImportLog& log, const PartPlan& plan, std::int32_t divisor,
              const NoShowLists& lists, PartResult& result) {
    result.part.log = plan.log;
    HFILE file = 0;
    result.rc = openLog(log.name, &file);
    if (result.rc != NO_ERROR) return;
    SessionScan scan;
    // From the log's start: a cut tail is no record (import_logs.h).
    startSessionScan(scan, plan.size - (plan.cutAtEnd ? plan.size % kLogRecordSize : 0), log.node,
                     divisor, plan.first, plan.end);
    const std::size_t count = static_cast<std::size_t>(plan.size / kLogRecordSize);
    // A session takes at least two records with its separator, most of them three or more.
    result.part.calls.reserve((plan.end - plan.first) / 3);
    std::vector<unsigned char> piece(kPieceRecords * kLogRecordSize);
    result.rc = seekFar(file, scan.skipped + std::uint64_t{plan.first} * kLogRecordSize);
    bool done = false;
    for (std::size_t at = plan.first; result.rc == NO_ERROR && !done && at < count;) {
        const std::size_t records = std::min(kPieceRecords, count - at);
        result.rc = readFully(file, piece.data(), records * kLogRecordSize);
        if (result.rc != NO_ERROR) break;
        at += records;
        for (std::size_t used = 0; used < records && !done;) {
            std::size_t taken = 0;
            ScanStep step = scanSessionRecords(scan, piece.data() + used * kLogRecordSize,
                                               records - used, &taken);
            used += taken;
            done = step == ScanStep::Done;
            if (step != ScanStep::SessionClosed) continue;
            ImportedCall call;
            if (screened(scan.session, lists, result.counts, call))
                result.part.calls.push_back(call);
        }
    }
    DosClose(file);
}

// True when the bytes of a log of size bytes beyond its whole records lie
// before them: more separator lines among its first records stand at the
// remainder's offset than at the log's start (import_logs.h).
bool leadingRemainder(const std::string& name, std::uint64_t size) {
    const std::size_t beyond = static_cast<std::size_t>(size % kLogRecordSize);
    std::vector<unsigned char> head(
        static_cast<std::size_t>(std::min<std::uint64_t>(size, kPieceRecords * kLogRecordSize)));
    HFILE file = 0;
    if (openLog(name, &file) != NO_ERROR) return false;
    const APIRET rc = readFully(file, head.data(), head.size());
    DosClose(file);
    if (rc != NO_ERROR) return false;
    auto separators = [&head](std::size_t from) {
        std::size_t n = 0;
        for (std::size_t at = from; at + kLogRecordSize <= head.size(); at += kLogRecordSize)
            n += isSeparatorLine(reinterpret_cast<const char*>(head.data() + at)) ? 1 : 0;
        return n;
    };
    return separators(beyond) > separators(0);
}

void addCounts(ImportCounts& total, const ImportCounts& part) {
    total.read += part.read;
    total.listZero += part.listZero;
    total.unparsable += part.unparsable;
    total.undated += part.undated;
}

}  // namespace

ImportPlan planCallerLogs(const std::vector<ImportLog>& logs) {
    ImportPlan plan;
    for (std::size_t i = 0; i < logs.size(); ++i) {
        HFILE file = 0;
        std::uint64_t size = 0;
        APIRET rc = openLog(logs[i].name, &file);
        if (rc == NO_ERROR) {
            rc = historyFileSize(file, &size);
            DosClose(file);
        }
        if (rc != NO_ERROR) {
            plan.failure = "cannot read " + logs[i].name + ": " + returnCodeText(rc);
            return plan;
        }
        plan.bytes += size;
        const std::size_t beyond = static_cast<std::size_t>(size % kLogRecordSize);
        const bool cutAtEnd = beyond == 0 || !leadingRemainder(logs[i].name, size);
        plan.cutTails.push_back(cutAtEnd ? beyond : 0);
        plan.leadingBytes.push_back(cutAtEnd ? 0 : beyond);
        const std::size_t count = static_cast<std::size_t>(size / kLogRecordSize);
        for (std::size_t first = 0; first == 0 || first < count; first += kPartRecords)
            plan.parts.push_back(
                PartPlan{i, size, first, std::min(first + kPartRecords, count), cutAtEnd});
    }
    return plan;
}

ImportReading readCallerLogs(const std::vector<ImportLog>& logs, const ImportPlan& plan,
                             std::int32_t creditDivisor, const NoShowLists& lists,
                             const PartRead& partRead) {
    ImportReading reading;
    const std::vector<PartPlan>& plans = plan.parts;
    // The logs abreast: parts taken by how far into their log they stand.
    std::vector<std::size_t> order(plans.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    auto standing = [&plans](std::size_t i) {
        const std::size_t count = static_cast<std::size_t>(plans[i].size / kLogRecordSize);
        return count == 0 ? 0.0 : static_cast<double>(plans[i].first) / static_cast<double>(count);
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return standing(a) < standing(b); });

    // A long import shows how far it has come, on a terminal only.
    const bool progress = standardErrorIsTerminal() && plan.bytes >= (std::uint64_t{64} << 20);
    std::atomic<std::size_t> partsDone{0};
    std::vector<PartResult> results(plans.size());
    runTasks(plans.size(), [&](std::size_t t) {
        const std::size_t i = order[t];
        readPart(logs[plans[i].log], plans[i], creditDivisor, lists, results[i]);
        if (partRead) partRead(i, results[i].part, results[i].rc == NO_ERROR);
        const std::size_t done = ++partsDone;
        if (progress)
            std::fprintf(stderr, "\rtallyback-stats: %zu of %zu parts of the caller logs read",
                         done, plans.size());
    });
    if (progress) std::fprintf(stderr, "\n");

    // Every part is kept, read or not: partRead's taker may still be at
    // their calls.
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (results[i].rc != NO_ERROR && reading.failure.empty())
            reading.failure =
                "cannot read " + logs[plans[i].log].name + ": " + returnCodeText(results[i].rc);
        addCounts(reading.counts, results[i].counts);
        reading.parts.push_back(std::move(results[i].part));
    }
    return reading;
}
