// The sums the counting views make one call at a time: the callers' table
// of --top, keyed by the stored name, and the tallies by period.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "viewer/call_tally.h"
#include "viewer/user_tally.h"

namespace {

CallRecord callOf(const char* user, std::size_t fieldBytes, std::int32_t date) {
    CallRecord r;
    r.type = Caller;
    std::memcpy(r.user, user, fieldBytes);
    r.startDate = r.endDate = date;
    r.startTime = 600;
    r.endTime = 615;
    return r;
}

// A name is its bytes up to the zero byte: what a damaged or reused field
// holds after it makes no second user.  Many names, so that the table grows
// and names meet in it.
TEST(UserTally, OneEntryANameWhateverFollowsItsEnd) {
    UserTally users;
    std::map<std::string, int> expected;
    for (int round = 0; round < 3; ++round) {
        for (int n = 0; n < 3000; ++n) {
            std::string name = "USER " + std::to_string(n * 7919 % 3000);
            char field[kTextFieldSize] = {};
            std::memset(field, round == 1 ? 'X' : 0, sizeof field);
            std::memcpy(field, name.c_str(), name.size() + 1);
            users.of(callOf(field, sizeof field, 240101)).add(callOf(field, sizeof field, 240101));
            ++expected[name];
        }
    }
    // All 25 characters: the zero byte the decoder puts at the end.
    char longName[kTextFieldSize] = "ABCDEFGHIJKLMNOPQRSTUVWXY";
    users.of(callOf(longName, sizeof longName, 240101))
        .add(callOf(longName, sizeof longName, 240101));
    ++expected["ABCDEFGHIJKLMNOPQRSTUVWXY"];

    std::map<std::string, int> counted;
    for (const auto& [name, tally] : userTallies(users))
        counted[name] = static_cast<int>(tally.callers);
    EXPECT_EQ(expected, counted);
}

// The tally by month keeps the place of the day before: a call of another
// month on the same day number must not land there (the period's key is
// made again whenever the day changes).
TEST(PeriodTally, EachCallInItsOwnPeriod) {
    struct Case {
        TallyPeriod by;
        std::map<std::int64_t, std::int64_t> expected;
    } cases[] = {
        {TallyPeriod::Month, {{2024 * 12 + 0, 2}, {2024 * 12 + 1, 1}, {2025 * 12 + 0, 1}}},
        {TallyPeriod::Year, {{2024, 3}, {2025, 1}}},
    };
    for (const Case& c : cases) {
        PeriodTally tally = tallyPer(c.by);
        // Date numbers are YY * 10000 + DD * 100 + MM.
        for (std::int32_t date : {240101, 240101, 240102, 250101, 241399}) {
            CallRecord r = callOf("A", 2, date);
            tally.add(countedCall(r));
        }
        std::map<std::int64_t, std::int64_t> counted;
        for (const auto& [key, t] : tally.per) counted[key] = t.callers;
        EXPECT_EQ(c.expected, counted);
        EXPECT_EQ(1, tally.undated.callers) << "13 is no month";
    }
}

}  // namespace
