/*
 * Reads a statistics file, at once if it is free and otherwise in a second, patient round, then
 * turns its ring slots into imported calls. Every way out gives the same RingCalls, whose read,
 * failure and note tell the cases apart.
 */
#include "history/import_ring.h"

#include <cstdio>
#include <optional>

#include "record/civil_date.h"
#include "stats/history_format.h"
#include "stats/stats_read.h"
#include "stats/stats_ring.h"

RingCalls ringCalls(const std::string& statsName, std::size_t logs) {
    RingCalls ring;
    ring.part.log = logs;
    StatsFile file;
    StatsReadOutcome outcome = readStatsFile(statsName, StatsWait{}, file, ring.failure);
    if (outcome == StatsReadOutcome::Busy) {
        std::fprintf(stderr,
                     "tallyback-stats: %s is held by a node's update; waiting up to 10 seconds\n",
                     statsName.c_str());
        // The first try counts as one of the attempts, so this round is given one fewer.
        outcome =
            readStatsFile(statsName, StatsWait{kStatsOpenAttempts - 1, true}, file, ring.failure);
        if (outcome == StatsReadOutcome::Busy) ring.failure += " after 10 seconds";
    }
    // Either round may find no file; failure then ends empty with read still false, which tells a
    // missing file from one that could not be read.
    if (outcome == StatsReadOutcome::Missing) ring.failure.clear();
    if (outcome != StatsReadOutcome::Read) return ring;
    if (file.verdict.state != StatsState::Sound) {
        ring.note = statsName + " is " +
                    (file.verdict.state == StatsState::Empty ? "empty" : "damaged") +
                    ": no call was taken from it";
        return ring;
    }
    ring.read = true;
    walkRingBytes(file.head.header, RingOrder::OldestFirst, file.ring.data(),
                  [&ring](std::int32_t, const unsigned char* slot) {
                      std::optional<CallMinute> end = callEnd(decodeCallRecord(slot));
                      if (!end) {
                          ++ring.undated;
                          return true;
                      }
                      ImportedCall call;
                      call.end = *end;
                      encodeHistoryRecordFrom(slot, 0, call.record);
                      ring.part.calls.push_back(call);
                      return true;
                  });
    return ring;
}
