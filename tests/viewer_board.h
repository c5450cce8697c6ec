// A board of several nodes over simulated days: each session is written
// into its node's caller log and stored by a real run of tallyback under
// faketime at the moment the session ended, so the statistics file holds
// exactly what the system makes of those days.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/node.h"
#include "support/test_util.h"

namespace viewer_test {

using tb::haveFaketime;

// Seconds since 1970 UTC of a UTC date and time (the runs use TZ=UTC).
inline std::int64_t utcSeconds(int year, int month, int day, int hour = 0, int minute = 0) {
    std::int64_t y = year - (month <= 2 ? 1 : 0);
    std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    std::int64_t yoe = y - era * 400;
    std::int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    std::int64_t days = era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
    return days * 86400 + hour * 3600 + minute * 60;
}

// "YYYY-MM-DD HH:MM:SS" of seconds, UTC.
inline std::string utcText(std::int64_t seconds) {
    std::int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    std::int64_t rest = seconds - days * 86400;
    days += 719468;
    std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    std::int64_t doe = days - era * 146097;
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy + 2) / 153;
    int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    int year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day,
                  static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                  static_cast<int>(rest % 60));
    return text;
}

// A run's clock at seconds (UTC), for a run's prefix.
inline std::vector<std::string> clockAt(std::int64_t seconds) {
    return {tb::kFaketime, "-f", "@" + utcText(seconds)};
}

struct Session {
    int node = 1;
    bool mail = false;  // an incoming mail transfer
    std::string user;   // CP437 bytes; the remote system of a mail session
    std::string location;
    int rate = 28800;
    int downloads = 0;  // one batch download of downloadBytes
    int downloadBytes = 0;
    int messages = 0;
    bool normal = true;      // "Off Normally"
    std::int64_t start = 0;  // seconds since 1970 UTC
    int minutes = 10;
};

// A board whose sessions are stored one by one at their own moments.
struct SimBoard {
    tb::Node node;
    std::vector<Session> sessions;  // every session run, in the order stored

    static std::string logDate(std::int64_t seconds) {
        std::string t = utcText(seconds);  // YYYY-MM-DD HH:MM:SS
        return t.substr(5, 2) + "-" + t.substr(8, 2) + "-" + t.substr(2, 2) + " (" +
               t.substr(11, 5) + ")";
    }
    static std::string logTime(std::int64_t seconds) { return utcText(seconds).substr(11, 5); }

    // Writes the session into its node's caller log and stores it.
    tb::RunResult store(const Session& s) {
        std::int64_t end = s.start + 60 * s.minutes;
        std::vector<std::string> lines = {"*"};
        if (s.mail) {
            lines.push_back(logDate(s.start) + "  Beginning incoming mail transfer.");
            lines.push_back(logTime(s.start) + "      Connected to " + s.user);
            lines.push_back(logTime(s.start) + "      City: " + s.location);
            lines.push_back(logDate(end) + " Carrier Lost");
        } else {
            lines.push_back(logDate(s.start) + " (1) " + s.user + " (" + std::to_string(s.rate) +
                            ")  -  " + s.location);
            lines.push_back(logTime(s.start) + " Caller Security: 20");
            for (int m = 0; m < s.messages; ++m)
                lines.push_back(logTime(s.start) + " Message Left: Msg# 1 to ALL");
            if (s.downloads > 0)
                lines.push_back(logTime(s.start) + " Batch Dnld: " + std::to_string(s.downloads) +
                                " Bytes: " + std::to_string(s.downloadBytes) + " Avg. CPS: 100");
            lines.push_back(logDate(end) + " " + s.user +
                            (s.normal ? " Off Normally" : " Carrier Lost"));
        }
        lines.push_back("*");
        node.writeCallerLog(s.node, lines);
        tb::RunResult r = node.run(s.node, clockAt(end + 30));
        if (r.status == 0) sessions.push_back(s);
        return r;
    }

    // tallyback-stats in the board's directory at the given moment.
    tb::RunResult view(const std::vector<std::string>& args, std::int64_t at) const {
        return node.view(args, clockAt(at));
    }

    std::string statsBytes() const { return node.read("callerlg.dat"); }
};

// Days of calls on three nodes from a first day on: each day's sessions
// spread over the hours, every fifth a mail session, names from a small
// cast (a CP437 one among them), transfers and messages that vary.
// Sessions of one node never overlap, and all end before midnight.
inline std::vector<Session> simulatedDays(std::int64_t firstDay, int days, int perDay) {
    static const char* const kCast[][2] = {
        {"ANNA SMITH", "ANYTOWN, NY"},   {"J\x81RGEN M\x94LLER", "K\x99LN"},
        {"JOHN DOE", "SPRINGFIELD, IL"}, {"CARL CHARLIE", "BOSTON"},
        {"EVE ADAMS", "PARIS"},
    };
    std::vector<Session> out;
    std::uint32_t seed = 12345;
    auto next = [&seed](std::uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % range;
    };
    for (int d = 0; d < days; ++d) {
        std::int64_t day = firstDay + 86400 * d;
        for (int i = 0; i < perDay; ++i) {
            Session s;
            s.node = 1 + i % 3;
            // Each node's calls in order through the day, 15 minutes apart at
            // least, the last before 23:45.
            int slot = i / 3;
            int slotsPerNode = (perDay + 2) / 3;
            std::int64_t minute = 10 + (slot * (1400 / slotsPerNode)) + static_cast<int>(next(5));
            s.start = day + 60 * minute;
            s.minutes = 3 + static_cast<int>(next(9));
            if (i % 5 == 4) {
                s.mail = true;
                s.user = "FIDO HUB 2:240/" + std::to_string(1 + i % 3);
                s.location = "HAMBURG";
            } else {
                const auto& who = kCast[next(5)];
                s.user = who[0];
                s.location = who[1];
                s.rate = i % 7 == 0 ? 1200000 : 33600;
                s.downloads = static_cast<int>(next(4));
                s.downloadBytes = s.downloads * (1000 + static_cast<int>(next(90000)));
                s.messages = static_cast<int>(next(3));
                s.normal = next(6) != 0;
            }
            out.push_back(s);
        }
    }
    return out;
}

}  // namespace viewer_test
