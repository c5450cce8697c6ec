// The run's append over arbitrary bytes in an existing history: a fixed
// caller session stored by updateStatistics into a new statistics file, in
// the scratch directory, with the bytes as callhist.dat.  A history the rule
// calls damaged (or whose last records all fail, more than a cut write
// leaves) is left exactly as it was; any other keeps every sound record, in
// order, the bytes before its first failing one as they were, gets the
// session after them (unless it holds it already), loses its torn tail, and
// has no torn tail afterwards.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "record/call_record.h"
#include "stats/history_append.h"
#include "stats/history_format.h"
#include "stats/history_tail.h"
#include "stats/stats_probe.h"
#include "stats/stats_update.h"
#include "targets.h"

namespace fuzz_history {

namespace {

constexpr const char* kTarget = "history";

CallRecord sessionRecord() {
    CallRecord r;
    r.node = 2;
    r.type = Caller;
    r.downloads = 1;
    r.downloadBytes = 4096;
    std::strcpy(r.user, "JANE ROE");
    std::strcpy(r.location, "ANYTOWN");
    r.startDate = 261222;
    r.startTime = 9 * 60;
    r.endDate = 261222;
    r.endTime = 9 * 60 + 12;
    r.logStart = 64;
    r.logEnd = 256;
    r.disconnect = Normal;
    r.noShow = NoShowNone;
    return r;
}

const unsigned char* bytesOf(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

int fuzzOne(const std::uint8_t* data, std::size_t size) {
    const std::string dir = tbfuzz::targetDir(kTarget);
    std::string statsName;
    {
        tbfuzz::InDirectory here(dir);
        StatsFileProbe probe = probeStatisticsFile();
        if (!probe.queried) tbfuzz::violation(kTarget, "the file-system probe fails here");
        statsName = probe.name;
    }
    tbfuzz::removeFile(dir + "/" + statsName);  // a new statistics file each time
    const std::string path = dir + "/" + kHistoryFileName;
    tbfuzz::writeBytes(path, data, size);
    const std::string before(reinterpret_cast<const char*>(data), size);

    StatsUpdate update{StatsOutcome::NotStored, {}};
    {
        tbfuzz::InDirectory here(dir);
        update = updateStatistics(statsName.c_str(), sessionRecord(), false);
    }
    FUZZ_CHECK(kTarget, update.outcome == StatsOutcome::Stored,
               "a history changed what the statistics step did");
    std::string after;
    FUZZ_CHECK(kTarget, tbfuzz::readBytes(path, &after), "the history is gone");

    const HistoryVerdict was = checkHistory(bytesOf(before), before.size());
    const std::uint64_t records = before.size() < kHistoryHeaderSize
                                      ? 0
                                      : (before.size() - kHistoryHeaderSize) / kHistoryRecordSize;
    const std::uint64_t torn = was.tornBytes / kHistoryRecordSize;
    if (was.state == HistoryState::Damaged ||
        (was.state == HistoryState::Sound && torn >= kHistoryTailRecords &&
         records > kHistoryTailRecords)) {
        FUZZ_CHECK(kTarget, after == before,
                   "a damaged history, or one whose end no cut write "
                   "leaves, was written");
        return 0;
    }
    const HistoryVerdict is = checkHistory(bytesOf(after), after.size());
    FUZZ_CHECK(kTarget, is.state == HistoryState::Sound && !is.tornTail,
               "the history is not sound to its end after the append");
    // Up to its first record that fails, the history is as it was.
    const std::size_t kept =
        was.state == HistoryState::Sound
            ? historyRecordOffset(soundRecordsIn(bytesOf(before) + kHistoryHeaderSize,
                                                 before.size() - kHistoryHeaderSize))
            : 0;
    FUZZ_CHECK(kTarget, after.size() >= kept && after.compare(0, kept, before, 0, kept) == 0,
               "a sound record of the history changed");
    // Every sound record stays, in order, each once (a damaged one may stay
    // too); the one new call is the session, unless the history held it.
    auto soundOf = [](const std::string& bytes, const HistoryVerdict& verdict) {
        std::vector<std::string> sound;
        HistoryCall call;
        for (std::uint64_t i = 0; i < verdict.soundEnd; ++i)
            if (decodeHistoryRecord(bytesOf(bytes) + historyRecordOffset(i), &call))
                sound.push_back(bytes.substr(historyRecordOffset(i), kHistoryRecordSize));
        return sound;
    };
    std::vector<std::string> expected = soundOf(before, was);
    bool held = false;
    HistoryCall call;
    for (const std::string& record : expected) {
        decodeHistoryRecord(bytesOf(record), &call);
        held = held || sameSession(call.record, sessionRecord());
    }
    if (!held) {
        unsigned char mine[kCallRecordSize], record[kHistoryRecordSize];
        encodeCallRecord(sessionRecord(), mine);
        encodeHistoryRecordFrom(mine, 0, record);
        expected.emplace_back(reinterpret_cast<const char*>(record), kHistoryRecordSize);
    }
    FUZZ_CHECK(kTarget, soundOf(after, is) == expected,
               "the append lost, moved or doubled a sound record, or added the wrong call");
    return 0;
}

}  // namespace fuzz_history
