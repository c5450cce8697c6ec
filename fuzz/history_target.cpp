// The run's append over arbitrary bytes in an existing history: a fixed
// caller session stored by updateStatistics into a new statistics file, in
// the scratch directory, with the bytes as callhist.dat.  A history the rule
// calls damaged is left exactly as it was; any other keeps its sound
// records byte for byte, gets the session after them (unless it holds it
// already), loses its torn tail, and is sound to its end afterwards.
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "record/call_record.h"
#include "stats/history_format.h"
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
    if (was.state == HistoryState::Damaged) {
        FUZZ_CHECK(kTarget, after == before, "a damaged history was written");
        return 0;
    }
    const HistoryVerdict is = checkHistory(bytesOf(after), after.size());
    FUZZ_CHECK(kTarget, is.state == HistoryState::Sound && !is.tornTail,
               "the history is not sound to its end after the append");
    const std::size_t kept =
        was.state == HistoryState::Sound ? historyRecordOffset(was.soundRecords) : 0;
    FUZZ_CHECK(kTarget, after.size() >= kept && after.compare(0, kept, before, 0, kept) == 0,
               "a sound record of the history changed");
    // The one new call is the session, unless the history's tail held it.
    bool held = false;
    HistoryCall call;
    for (std::uint64_t i = 0; i < was.soundRecords; ++i) {
        decodeHistoryRecord(bytesOf(before) + historyRecordOffset(i), &call);
        held = held || sameSession(call.record, sessionRecord());
    }
    const std::uint64_t expected = was.soundRecords + (held ? 0 : 1);
    FUZZ_CHECK(kTarget, is.soundRecords == expected, "the append added the wrong number of calls");
    if (!held) {
        decodeHistoryRecord(bytesOf(after) + historyRecordOffset(expected - 1), &call);
        unsigned char want[kCallRecordSize], got[kCallRecordSize];
        encodeCallRecord(sessionRecord(), want);
        encodeCallRecord(call.record, got);
        FUZZ_CHECK(kTarget, std::memcmp(want, got, kCallRecordSize) == 0 && call.flags == 0,
                   "the appended call is not the session");
    }
    return 0;
}

}  // namespace fuzz_history
