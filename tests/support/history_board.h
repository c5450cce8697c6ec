// A board whose nodes take calls over many days: each session is written
// into its node's caller log and followed by a run of tallyback at its end,
// under faketime, as the board runs it after every call.  For the history's
// tests: what the runs stored, and the history read back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "record/call_record.h"
#include "stats/history_format.h"
#include "support/node.h"
#include "support/stats_bytes.h"
#include "support/test_util.h"

namespace tb {

inline const char* const kFaketimeBinary = "/usr/bin/faketime";

// A history record's 140 bytes, as a run or an import writes them.
inline std::string historyRecordBytes(const HistoryCall& call) {
    unsigned char bytes[kHistoryRecordSize];
    encodeHistoryRecord(call, bytes);
    return std::string(reinterpret_cast<const char*>(bytes), kHistoryRecordSize);
}

// count records as an import of old logs writes them, one a minute and
// 1000 a day from firstDate (YYMMDD) on, by users "<who> 0" to "<who> 49",
// of nodes 1 to nodes in turn, each 128 bytes of its log after the last.
inline std::string importedRecords(std::size_t count, const std::string& who, int firstDate,
                                   int nodes) {
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i) {
        HistoryCall call;
        call.flags = HistoryImported;
        call.record.node = static_cast<std::int16_t>(1 + i % static_cast<std::size_t>(nodes));
        call.record.type = Caller;
        const std::string user = who + " " + std::to_string(i % 50);
        std::memcpy(call.record.user, user.c_str(), user.size());
        call.record.startDate = call.record.endDate = firstDate + static_cast<int>(i / 1000);
        call.record.startTime = static_cast<int>(i % 1000);
        call.record.endTime = call.record.startTime + 1;
        call.record.logStart = static_cast<std::uint32_t>(64 * i);
        call.record.logEnd = call.record.logStart + 128;
        bytes += historyRecordBytes(call);
    }
    return bytes;
}

struct BoardCall {
    int node = 1;
    int day = 0;       // days after 2024-01-01
    int start = 0;     // minute of the day
    int length = 10;   // minutes
    std::string user;  // "USER 03"
    int downloads = 0;
    int messages = 0;
};

// The calls of a board of nodes over days: a few a day on each node, a
// little different from day to day, some of them by users that the tests
// put on no-show lists ("KEPT OUT" on list 1).
inline std::vector<BoardCall> boardCalls(int nodes, int days, int perDay) {
    std::vector<BoardCall> calls;
    for (int day = 0; day < days; ++day)
        for (int slot = 0; slot < perDay; ++slot)
            for (int node = 1; node <= nodes; ++node) {
                BoardCall c;
                c.node = node;
                c.day = day;
                c.start = 60 + slot * 180 + node * 7 + day % 5;
                c.length = 5 + (day + node) % 40;
                int who = (day * 7 + slot * 3 + node) % 11;
                c.user = who == 10 ? "KEPT OUT" : "USER " + std::to_string(who);
                c.downloads = (day + slot) % 3;
                c.messages = (node + day) % 2;
                calls.push_back(c);
            }
    // In the order the sessions end, as the runs come.
    std::stable_sort(calls.begin(), calls.end(), [](const BoardCall& a, const BoardCall& b) {
        return a.day * 1440 + a.start + a.length < b.day * 1440 + b.start + b.length;
    });
    return calls;
}

inline void civilOf(int day, int* year, int* month, int* dom) {
    // 2024-01-01 plus day, days from the civil calendar.
    long z = 19723 + day + 719468;  // 2024-01-01 is day 19723 since 1970
    long era = z / 146097, doe = z - era * 146097;
    long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long mp = (5 * doy + 2) / 153;
    *dom = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *year = static_cast<int>(yoe + era * 400 + (*month <= 2));
}

// "MM-DD-YY (HH:MM)" of minute on day.
inline std::string logStamp(int day, int minute, bool withParens) {
    int y, m, d;
    civilOf(day + minute / 1440, &y, &m, &d);
    minute %= 1440;
    char text[40];
    std::snprintf(text, sizeof text, withParens ? "%02d-%02d-%02d (%02d:%02d)" : "%02d-%02d-%02d",
                  m, d, y % 100, minute / 60, minute % 60);
    return text;
}

// faketime's absolute form for the end of call: "@2024-01-05 14:10:00".
inline std::string endClock(const BoardCall& c) {
    int y, m, d;
    int end = c.start + c.length;
    civilOf(c.day + end / 1440, &y, &m, &d);
    end %= 1440;
    char text[40];
    std::snprintf(text, sizeof text, "@%04d-%02d-%02d %02d:%02d:00", y, m, d, end / 60, end % 60);
    return text;
}

// The log lines of one session, without the separators.
inline std::vector<std::string> sessionLines(const BoardCall& c) {
    std::vector<std::string> lines;
    lines.push_back(logStamp(c.day, c.start, true) + " (1) " + c.user + " (9600) --- ANYTOWN");
    if (c.downloads > 0)
        lines.push_back("      Batch Dnld: " + std::to_string(c.downloads) +
                        " Bytes: " + std::to_string(c.downloads * 1000) + " Avg. CPS: 100");
    for (int i = 0; i < c.messages; ++i) lines.push_back("      Message Left: to ALL");
    lines.push_back(logStamp(c.day, c.start + c.length, true) + " " + c.user + " Off Normally");
    return lines;
}

// The nodes' caller logs, grown one session at a time.
struct BoardLogs {
    std::vector<std::vector<std::string>> lines = std::vector<std::vector<std::string>>(10);
    void add(const Node& board, const BoardCall& c) {
        std::vector<std::string>& log = lines[static_cast<std::size_t>(c.node)];
        if (log.empty()) log.push_back("*");
        for (const std::string& line : sessionLines(c)) log.push_back(line);
        log.push_back("*");
        board.writeCallerLog(c.node, log);
    }
};

// Every node's caller log holding all of calls at once, as a board's logs
// stand at the end of its days (for an import of them).
inline void writeBoardLogs(const Node& board, const std::vector<BoardCall>& calls) {
    BoardLogs logs;
    for (const BoardCall& c : calls) {
        std::vector<std::string>& log = logs.lines[static_cast<std::size_t>(c.node)];
        if (log.empty()) log.push_back("*");
        for (const std::string& line : sessionLines(c)) log.push_back(line);
        log.push_back("*");
    }
    for (std::size_t n = 0; n < logs.lines.size(); ++n)
        if (!logs.lines[n].empty()) board.writeCallerLog(static_cast<int>(n), logs.lines[n]);
}

// The run after call, at its end.
inline RunResult runAtEnd(const Node& board, const BoardCall& c,
                          const std::vector<std::string>& env = {}) {
#ifdef _WIN32
    // Wine runs no faketime: the traced program's clock is stopped instead.
    long long end = c.start + c.length;
    long long seconds = (19723LL + c.day) * 86400 + end * 60;  // 2024-01-01 is day 19723
    std::vector<std::string> stopped = env;
    stopped.insert(stopped.end(), {kFaultHooks, "TB_NOW=" + std::to_string(seconds)});
    return board.run(c.node, {}, stopped);
#else
    return board.run(c.node, {kFaketimeBinary, "-f", endClock(c)}, env);
#endif
}

// The history's sound records, decoded; damaged ones and the torn tail left
// out.
inline std::vector<HistoryCall> historyCalls(const std::string& bytes) {
    std::vector<HistoryCall> calls;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    HistoryVerdict verdict = checkHistory(data, bytes.size());
    for (std::uint64_t i = 0; i < verdict.soundEnd; ++i) {
        HistoryCall call;
        if (decodeHistoryRecord(data + historyRecordOffset(i), &call)) calls.push_back(call);
    }
    return calls;
}

// The stored calls of a statistics file's ring, oldest first, as their bytes.
inline std::vector<std::string> ringCalls(const std::string& stats) {
    std::vector<std::string> ring;
    if (stats.size() < kStatsHeadSize) return ring;
    StatsHead head = headOf(stats);
    const int slots = head.header.lastSlot + 1;
    if (slots <= 0 || stats.size() < ringSlotOffset(slots)) return ring;
    for (int i = 0, n = (head.header.current - head.header.oldest + slots) % slots + 1; i < n;
         ++i) {
        std::string slot = slotBytes(stats, (head.header.oldest + i) % slots);
        if (slot != std::string(kCallRecordSize, '\0')) ring.push_back(slot);
    }
    return ring;
}

// The records of the history's calls that went into the ring, as their
// bytes; *keptOut (when given) counts the others.
inline std::vector<std::string> ringKeptCalls(const std::vector<HistoryCall>& history,
                                              int* keptOut = nullptr) {
    std::vector<std::string> kept;
    for (const HistoryCall& call : history) {
        if (call.flags & HistoryKeptOut) {
            if (keptOut) ++*keptOut;
            continue;
        }
        unsigned char bytes[kCallRecordSize];
        encodeCallRecord(call.record, bytes);
        kept.emplace_back(reinterpret_cast<const char*>(bytes), kCallRecordSize);
    }
    return kept;
}

// Three nodes, 200 days of three calls a day, "KEPT OUT" named in noshow.1;
// with a history, every log imported into it first.  The last session is
// also the one a run takes: the run finds it held.
struct ViewsBoard {
    Node node;
    std::vector<BoardCall> calls;   // every session, in end order
    std::vector<BoardCall> listed;  // those the views count (not kept out of the ring)

    explicit ViewsBoard(bool withHistory) {
        calls = boardCalls(3, 200, 3);
        writeFile(node.workFile("noshow.1"), "KEPT OUT\r\n");
        writeBoardLogs(node, calls);
        if (withHistory) {
            EXPECT_EQ(0, node.view({"--history-init"}).status);
            std::vector<std::string> args = {"--import"};
            for (int n = 1; n <= 3; ++n) args.push_back(node.callerLogOf(n));
            RunResult r = node.view(args);
            EXPECT_EQ(0, r.status) << r.err;
        }
        RunResult run = runAtEnd(node, calls.back());
        EXPECT_EQ(0, run.status) << run.out;
        for (const BoardCall& c : calls)
            if (c.user != "KEPT OUT") listed.push_back(c);
    }
};

}  // namespace tb
