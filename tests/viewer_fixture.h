// Statistics files for the viewer's tests, written with the system's own
// encoders (stats_format.h, encodeCallRecord), so that the viewer is tried
// on exactly the bytes tallyback stores.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "record/call_record.h"
#include "stats/stats_format.h"
#include "support/test_util.h"

namespace viewer_test {

// tallyback-stats in dir with the given arguments.
inline tb::RunResult viewStats(const std::string& dir, std::vector<std::string> args,
                               std::vector<std::string> prefix = {}) {
    tb::RunOptions options;
    options.cwd = dir;
    options.program = TALLYBACK_BIN_STATS;
    options.args = std::move(args);
    options.prefix = std::move(prefix);
    return tb::runProgram(options);
}

struct StatsFixture {
    StatsHead head;
    std::vector<CallRecord> slots;  // lastSlot + 1 of them; blankRecord where empty

    explicit StatsFixture(std::int32_t lastSlot = kNewLastSlot) {
        head.header.lastSlot = lastSlot;
        slots.assign(static_cast<std::size_t>(lastSlot) + 1, blankRecord);
    }

    std::string bytes() const {
        std::string out(kStatsHeadSize + kCallRecordSize * slots.size(), '\0');
        auto* at = reinterpret_cast<unsigned char*>(out.data());
        encodeStatsHead(head, at);
        for (std::size_t i = 0; i < slots.size(); ++i)
            encodeCallRecord(slots[i], at + kStatsHeadSize + kCallRecordSize * i);
        return out;
    }
};

inline void setText(char* field, std::size_t width, const std::string& text) {
    std::memset(field, 0, width);
    std::memcpy(field, text.data(), std::min(text.size(), width - 1));
}

inline void setDate(char field[kStatsDateSize], const std::string& text) {
    setText(field, kStatsDateSize, text);
}

// A caller session numbered n: every field distinct and easy to find.
inline CallRecord sampleCall(int n, SessionType type = Caller) {
    CallRecord r;
    r.node = static_cast<std::int16_t>(1 + n % 4);
    r.type = type;
    r.downloads = static_cast<std::int16_t>(n % 7);
    r.downloadBytes = 1000 * n + 17;
    r.uploads = static_cast<std::int16_t>(n % 3);
    r.uploadBytes = 500 * n + 3;
    r.messages = static_cast<std::int16_t>(n % 5);
    r.chat = static_cast<std::int16_t>(n % 2);
    r.newUser = n == 1 ? 1 : 0;
    r.security = static_cast<std::int16_t>(10 + n % 90);
    r.connectRate = n % 2 ? 28800 : 33600;
    r.numCalls = 40 + n;
    setText(r.user, kTextFieldSize, "CALLER NUMBER " + std::to_string(n));
    setText(r.location, kTextFieldSize, "TOWN " + std::to_string(n));
    // The log writes month, day, year: "06-07-99" (7 June 1999) gives the
    // date number 99 * 10000 + 7 * 100 + 6.  Days 1 to 28 of June 1999.
    r.startDate = 990006 + 100 * (1 + n % 28);
    r.startTime = (n * 53) % (24 * 60);
    r.endDate = r.startDate;
    r.endTime = r.startTime + 5;
    r.logStart = static_cast<std::uint32_t>(64 * n);
    r.logEnd = static_cast<std::uint32_t>(64 * n + 640);
    r.disconnect = static_cast<std::uint8_t>(type == Caller ? 1 + n % 4 : Normal);
    r.noShow = n % 9 == 0 ? 4 : NoShowNone;
    return r;
}

// A day block stamped 2024-02-10 12:00 UTC.
inline DayTotals sampleTotals(int calls) {
    DayTotals t;
    t.stamp = 1707566400;
    setDate(t.date, "10-02-124");
    t.downloads = calls * 2;
    t.downloadBytes = calls * 100000;
    t.uploads = calls;
    t.uploadBytes = calls * 5000;
    t.messages = calls * 3;
    t.calls = calls;
    return t;
}

// The file one caller session makes: header 0, 0, 1000, its day block, the
// record in slot 0.
inline StatsFixture newFile() {
    StatsFixture f;
    f.slots[0] = sampleCall(1);
    f.head.callerTotals = sampleTotals(1);
    return f;
}

// A ring still filling: slots 0..count-1 written, oldest 0.
inline StatsFixture partlyFilled(int count) {
    StatsFixture f;
    for (int i = 0; i < count; ++i) f.slots[static_cast<std::size_t>(i)] = sampleCall(i + 1);
    f.head.header.current = count - 1;
    f.head.callerTotals = sampleTotals(count);
    return f;
}

// A ring that has wrapped: every slot written, current at slot `current`,
// oldest just after it.  Call n went to slot (n - 1) % slots.
inline StatsFixture wrapped(std::int32_t lastSlot, std::int32_t current) {
    StatsFixture f(lastSlot);
    int slots = lastSlot + 1;
    int total = slots + current + 1;  // calls stored in all
    for (int n = 1; n <= total; ++n)
        f.slots[static_cast<std::size_t>((n - 1) % slots)] = sampleCall(n);
    f.head.header.current = current;
    f.head.header.oldest = current == lastSlot ? 0 : current + 1;
    return f;
}

// A bulletin's lines without their CR LF; a failure for any line that does
// not end so, or that passes widest bytes where it is given.
inline std::vector<std::string> screenLines(const std::string& out, std::size_t widest = 0) {
    std::vector<std::string> rows;
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find("\r\n", start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "a line without CR LF: " << out.substr(start);
            break;
        }
        rows.push_back(out.substr(start, end - start));
        if (widest > 0) EXPECT_LE(rows.back().size(), widest) << rows.back();
        start = end + 2;
    }
    return rows;
}

}  // namespace viewer_test
