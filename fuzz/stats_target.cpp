// The statistics update over arbitrary bytes in an existing statistics file:
// one fixed caller session folded in by updateStatistics, in the scratch
// directory.  Whatever the file held, the update either leaves it exactly as
// it was, or keeps its size and writes only the head and the slot the new
// header names, with a header that lies within the file; a file that holds
// nothing yet (empty, or left so by a stopped initialisation) becomes a whole
// new file.
#include <algorithm>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "record/call_record.h"
#include "stats/stats_check.h"
#include "stats/stats_format.h"
#include "stats/stats_probe.h"
#include "stats/stats_update.h"
#include "targets.h"
#include "util/coding.h"

namespace fuzz_stats {

namespace {

constexpr const char* kTarget = "stats";

CallRecord sessionRecord() {
    CallRecord r;
    r.node = 1;
    r.type = Caller;
    r.downloads = 3;
    r.downloadBytes = 1234567;
    r.messages = 1;
    r.security = 30;
    r.connectRate = 33600;
    std::strcpy(r.user, "JOHN DOE");
    std::strcpy(r.location, "SPRINGFIELD, IL");
    r.startDate = 261222;
    r.startTime = 14 * 60 + 5;
    r.endDate = 261222;
    r.endTime = 14 * 60 + 31;
    r.logStart = 384;
    r.logEnd = 704;
    r.disconnect = Normal;
    r.noShow = NoShowNone;
    return r;
}

std::int32_t at32(const std::string& bytes, std::size_t offset) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + offset;
    return static_cast<std::int32_t>(std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                                     std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24);
}

const char* fileName() {
    static std::string name;
    if (name.empty()) {
        tbfuzz::InDirectory here(tbfuzz::targetDir(kTarget));
        StatsFileProbe probe = probeStatisticsFile();
        if (!probe.queried) tbfuzz::violation(kTarget, "the file-system probe fails here");
        name = probe.name;
    }
    return name.c_str();
}

// The whole file is at hand, so the rule gets all of it: a head of zero bytes
// needs the rest to tell a stopped initialisation from a damaged file.
StatsState verdictOf(const std::string& file) {
    return checkStatsFile(reinterpret_cast<const unsigned char*>(file.data()), file.size(),
                          file.size())
        .state;
}

void checkNewFile(const std::string& before, const std::string& after, StatsOutcome outcome) {
    if (outcome != StatsOutcome::Stored) {
        FUZZ_CHECK(kTarget, after == before, "a file changed but the session was not stored");
        return;
    }
    FUZZ_CHECK(kTarget, after.size() == kNewStatsFileSize, "a new file of the wrong size");
    FUZZ_CHECK(kTarget,
               at32(after, 0) == 0 && at32(after, 4) == 0 && at32(after, 8) == kNewLastSlot,
               "a new file's header is not 0, 0, 1000");
}

void checkUpdatedFile(const std::string& before, const std::string& after, StatsOutcome outcome) {
    FUZZ_CHECK(kTarget, after.size() == before.size(), "the update changed the file's size");
    if (after == before) {
        FUZZ_CHECK(kTarget, outcome != StatsOutcome::Stored, "stored, yet the file is unchanged");
        return;
    }
    FUZZ_CHECK(kTarget, outcome == StatsOutcome::Stored, "the file changed, yet not stored");
    FUZZ_CHECK(kTarget, before.size() >= kStatsHeadSize, "a file shorter than its head changed");

    const std::int32_t current = at32(after, 0), oldest = at32(after, 4), lastSlot = at32(after, 8);
    FUZZ_CHECK(kTarget, lastSlot == at32(before, 8), "lastSlot changed");
    FUZZ_CHECK(kTarget, lastSlot >= 0, "a negative lastSlot was used");
    FUZZ_CHECK(kTarget, current >= 0 && current <= lastSlot, "current outside the ring");
    FUZZ_CHECK(kTarget, oldest >= 0 && oldest <= lastSlot, "oldest outside the ring");
    const std::uint64_t length =
        kRingOffset + std::uint64_t{kCallRecordSize} * (static_cast<std::uint64_t>(lastSlot) + 1);
    FUZZ_CHECK(kTarget, length <= after.size(), "the header names a ring beyond the file");

    const std::size_t slot = kRingOffset + kCallRecordSize * static_cast<std::size_t>(current);
    for (std::size_t i = kStatsHeadSize; i < after.size(); ++i) {
        if (i >= slot && i < slot + kCallRecordSize) continue;
        FUZZ_CHECK(kTarget, after[i] == before[i],
                   "a byte outside the head and the new slot changed");
    }
    unsigned char stored[kCallRecordSize];
    encodeCallRecord(sessionRecord(), stored);
    FUZZ_CHECK(kTarget, std::memcmp(after.data() + slot, stored, kCallRecordSize) == 0,
               "the new slot does not hold the record");
}

}  // namespace

int fuzzOne(const std::uint8_t* data, std::size_t size) {
    const std::string path = tbfuzz::targetDir(kTarget) + "/" + fileName();
    tbfuzz::writeBytes(path, data, size);
    const std::string before(reinterpret_cast<const char*>(data), size);

    StatsOutcome outcome;
    {
        tbfuzz::InDirectory here(tbfuzz::targetDir(kTarget));
        outcome = updateStatistics(fileName(), sessionRecord(), false).outcome;
    }

    std::string after;
    FUZZ_CHECK(kTarget, tbfuzz::readBytes(path, &after), "the statistics file is gone");
    // The writer follows the one rule the viewer checks: it stores into a
    // file exactly when the rule calls it sound or empty, and leaves one the
    // rule calls sound.
    const StatsState was = verdictOf(before), is = verdictOf(after);
    FUZZ_CHECK(kTarget, (outcome == StatsOutcome::Stored) == (was != StatsState::Damaged),
               "the writer and the soundness rule disagree on the file");
    if (outcome == StatsOutcome::Stored)
        FUZZ_CHECK(kTarget, is == StatsState::Sound,
                   "the writer left a file the rule calls unsound");
    if (was == StatsState::Empty)
        checkNewFile(before, after, outcome);
    else
        checkUpdatedFile(before, after, outcome);
    tbfuzz::removeFile(path);
    return 0;
}

}  // namespace fuzz_stats
