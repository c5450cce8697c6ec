// The judgement of a history's records (history_format.h): which are sound,
// which are damaged, and where the torn tail begins.  A record that fails its
// check is damage when a sound record follows it, and part of the torn tail
// when none does; so the verdict on a stretch is settled only by what comes
// after it, and a reader in parts tallies each and joins them in order.
#include <algorithm>
#include <cstring>

#include "stats/history_format.h"

RecordTally startTally(std::uint64_t first) {
    RecordTally tally;
    tally.first = tally.end = tally.soundEnd = first;
    return tally;
}

namespace {

// Adds the failing records from to from + count, which follow the tally's.
void addFailed(RecordTally& tally, std::uint64_t from, std::uint64_t count) {
    const bool continues = tally.failed > 0 && tally.soundEnd != from && tally.end == from;
    if (continues) {
        // The run before goes on: grown where it is listed.
        if (!tally.listed.empty()) {
            HistoryDamage& last = tally.listed.back();
            if (last.first + last.count == from) last.count += count;
        }
    } else {
        ++tally.runs;
        if (tally.listed.size() < kDamageListed) tally.listed.push_back({from, count});
    }
    tally.failed += count;
}

}  // namespace

void tallyRecords(RecordTally& tally, const unsigned char* bytes, std::size_t count,
                  const std::function<void(std::size_t index, std::size_t count)>& take) {
    std::size_t at = 0;
    while (at < count) {
        // The sound records from here, checked three at a time; then the
        // run of those that fail, one by one.
        const auto sound = static_cast<std::size_t>(
            soundRecordsIn(bytes + at * kHistoryRecordSize, (count - at) * kHistoryRecordSize));
        if (sound > 0) {
            take(at, sound);
            at += sound;
            tally.sound += sound;
            tally.soundEnd = tally.end + sound;
            tally.end += sound;
        }
        std::size_t failing = 0;
        while (at + failing < count) {
            HistoryCall unused;
            if (decodeHistoryRecord(bytes + (at + failing) * kHistoryRecordSize, &unused)) break;
            ++failing;
        }
        if (failing > 0) {
            addFailed(tally, tally.end, failing);
            tally.end += failing;
            at += failing;
        }
    }
}

void joinTally(RecordTally& tally, const RecordTally& next) {
    if (next.end == next.first) return;
    const bool lastFailed = tally.failed > 0 && tally.soundEnd != tally.end;
    const bool nextFirstFailed =
        next.failed > 0 && (next.sound == 0 || next.listed[0].first == next.first);
    std::size_t from = 0;
    if (lastFailed && nextFirstFailed) {
        // One run across the two stretches.
        const HistoryDamage& head = next.listed[0];
        if (!tally.listed.empty()) {
            HistoryDamage& last = tally.listed.back();
            if (last.first + last.count == tally.end) last.count += head.count;
        }
        --tally.runs;
        from = 1;
    }
    for (std::size_t i = from; i < next.listed.size() && tally.listed.size() < kDamageListed; ++i)
        tally.listed.push_back(next.listed[i]);
    tally.runs += next.runs;
    tally.failed += next.failed;
    tally.sound += next.sound;
    if (next.sound > 0) tally.soundEnd = next.soundEnd;
    tally.end = next.end;
}

HistoryVerdict verdictOf(const RecordTally& tally, std::uint64_t fileSize) {
    HistoryVerdict verdict;
    verdict.state = HistoryState::Sound;
    verdict.soundRecords = tally.sound;
    verdict.soundEnd = tally.soundEnd;
    const std::uint64_t torn = tally.end - tally.soundEnd;  // every one of them fails
    verdict.damagedRecords = tally.failed - torn;
    verdict.damageRuns = tally.runs - (torn > 0 ? 1 : 0);
    for (const HistoryDamage& run : tally.listed)
        if (run.first < tally.soundEnd) verdict.damage.push_back(run);
    verdict.tornBytes = fileSize - historyRecordOffset(verdict.soundEnd);
    verdict.tornTail = verdict.tornBytes != 0;
    return verdict;
}

HistoryVerdict checkHistory(const unsigned char* bytes, std::uint64_t fileSize) {
    HistoryVerdict verdict;
    if (fileSize == 0) {
        verdict.state = HistoryState::Empty;
        return verdict;
    }
    if (fileSize < kHistoryHeaderSize) {
        // A header cut short as it was first written to a sysop's empty file.
        unsigned char header[kHistoryHeaderSize];
        encodeHistoryHeader(header);
        if (std::memcmp(bytes, header, static_cast<std::size_t>(fileSize)) == 0)
            verdict.state = HistoryState::Empty;
        return verdict;
    }
    if (!isHistoryHeader(bytes)) return verdict;
    RecordTally tally = startTally(0);
    tallyRecords(tally, bytes + kHistoryHeaderSize,
                 static_cast<std::size_t>((fileSize - kHistoryHeaderSize) / kHistoryRecordSize),
                 [](std::size_t, std::size_t) {});
    return verdictOf(tally, fileSize);
}

namespace {

std::string runText(const HistoryDamage& run) {
    const std::uint64_t last = run.first + run.count - 1;
    std::string text = run.count == 1
                           ? "record " + std::to_string(run.first)
                           : "records " + std::to_string(run.first) + " to " + std::to_string(last);
    return text + " (bytes " + std::to_string(historyRecordOffset(run.first)) + " to " +
           std::to_string(historyRecordOffset(last + 1) - 1) + ")";
}

}  // namespace

std::string damageText(const HistoryVerdict& verdict) {
    if (verdict.damagedRecords == 0) return "";
    std::string text;
    for (std::size_t i = 0; i < verdict.damage.size(); ++i) {
        if (i > 0) text += ", ";
        text += runText(verdict.damage[i]);
    }
    const std::uint64_t more = verdict.damageRuns - verdict.damage.size();
    if (more > 0) text += " and " + std::to_string(more) + " more run" + (more == 1 ? "" : "s");
    return text;
}
