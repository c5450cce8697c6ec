#include "stats/stats_rules.h"

#include <cstring>

#include "platform/host.h"
#include "util/coding.h"

void advanceRing(StatsHeader& header) {
    // "Past lastSlot" is tested before the step, so that a lastSlot at the
    // top of the int32 range cannot overflow it; for a valid header this is
    // the same as stepping on and wrapping when the slot exceeds lastSlot.
    header.current = header.current >= header.lastSlot ? 0 : header.current + 1;
    if (header.oldest == header.current)
        header.oldest = header.oldest >= header.lastSlot ? 0 : header.oldest + 1;
    else if (header.oldest > header.lastSlot)
        header.oldest = 0;
}

bool dayRollsOver(const std::tm& stampDate, const std::tm& nowDate) {
    return stampDate.tm_year < nowDate.tm_year || stampDate.tm_mon < nowDate.tm_mon ||
           stampDate.tm_mday < nowDate.tm_mday;
}

void rollOver(DayTotals& block, DayTotals& previous, std::uint32_t now, const std::tm& nowDate) {
    previous = block;
    block.stamp = now;
    formatStatsDate(nowDate, block.date);
    block.downloads = 0;
    block.downloadBytes = 0;
    block.uploads = 0;
    block.uploadBytes = 0;
    block.messages = 0;
    block.calls = 0;
}

void addSession(DayTotals& block, const CallRecord& record, std::uint32_t now,
                const std::tm& nowDate) {
    block.stamp = now;
    formatStatsDate(nowDate, block.date);
    block.downloads = wrapAdd32(block.downloads, record.downloads);
    block.downloadBytes = wrapAdd32(block.downloadBytes, record.downloadBytes);
    block.uploads = wrapAdd32(block.uploads, record.uploads);
    block.uploadBytes = wrapAdd32(block.uploadBytes, record.uploadBytes);
    block.messages = wrapAdd32(block.messages, record.messages);
    block.calls = wrapAdd32(block.calls, 1);
}

namespace {

// The date text with its zero byte; the holder's bytes after it stay.
void raiseOne(BestDay& best, std::int32_t value, const char date[kStatsDateSize]) {
    if (value <= best.value) return;
    best.value = value;
    std::size_t i = 0;
    for (; i < kStatsDateSize && date[i] != '\0'; ++i) best.date[i] = date[i];
    if (i < kStatsDateSize) best.date[i] = '\0';
}

}  // namespace

void raiseHolders(RecordHolders& holders, const DayTotals& block) {
    raiseOne(holders.calls, block.calls, block.date);
    raiseOne(holders.downloads, block.downloads, block.date);
    raiseOne(holders.downloadBytes, block.downloadBytes, block.date);
    raiseOne(holders.uploads, block.uploads, block.date);
    raiseOne(holders.uploadBytes, block.uploadBytes, block.date);
    raiseOne(holders.messages, block.messages, block.date);
}

DayTotals& sessionTotals(StatsHead& head, const CallRecord& record) {
    return record.type == Caller ? head.callerTotals : head.mailTotals;
}

RecordHolders& sessionHolders(StatsHead& head, const CallRecord& record) {
    return record.type == Caller ? head.callerHolders : head.mailHolders;
}

StatsHead newStatsHead(const CallRecord& record, std::uint32_t now, const std::tm& nowDate) {
    StatsHead head;
    head.header.current = 0;
    head.header.oldest = 0;
    head.header.lastSlot = kNewLastSlot;
    addSession(sessionTotals(head, record), record, now, nowDate);
    return head;
}

namespace {

// A block's stamp as a local date.  Stamp 0 is the mark of a block that no
// session has set: it is taken as having no date, so such a block is never
// rolled over and stays 40 zero bytes until a session of its kind sets it,
// whatever the time zone.
bool stampDate(std::uint32_t stamp, std::tm* date) {
    if (stamp == 0) return false;
    std::time_t t = static_cast<std::time_t>(stamp);
    return toLocalTime(t, date);
}

}  // namespace

void applySession(StatsHead& head, const CallRecord& record, bool skipRing, std::uint32_t now,
                  const std::tm& nowDate) {
    if (!skipRing) advanceRing(head.header);
    std::tm date{};
    if (stampDate(head.callerTotals.stamp, &date) && dayRollsOver(date, nowDate))
        rollOver(head.callerTotals, head.prevCallerTotals, now, nowDate);
    if (stampDate(head.mailTotals.stamp, &date) && dayRollsOver(date, nowDate))
        rollOver(head.mailTotals, head.prevMailTotals, now, nowDate);
    DayTotals& totals = sessionTotals(head, record);
    addSession(totals, record, now, nowDate);
    raiseHolders(sessionHolders(head, record), totals);
}
