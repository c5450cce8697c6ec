// A run whose marker a power cut took finds its session among the stored
// calls by where the session stands in its caller log: node, kind, start,
// end and the log offsets.  Its other bytes may differ from the stored
// record's (a mail session's bytes come from the received files' sizes, noShow
// from the lists, both at run time) and it is still the same session; a
// stored record that differs in any of those fields is another session.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "record/call_record.h"
#include "stats/stats_format.h"
#include "support/caller_sessions.h"
#include "support/node.h"
#include "support/stats_bytes.h"
#include "support/test_util.h"

namespace {

const char* const kStatsName = "callerlg.dat";  // no Linux file system is HPFS

TEST(StatsRepeatTest, TheStoredRecordIsTheSessionByItsPlaceInTheLog) {
    const struct {
        const char* what;
        void (*change)(CallRecord&);
        bool same;  // still taken for the session
    } cases[] = {
        {"bytes received", [](CallRecord& r) { r.uploadBytes += 5000; }, true},
        {"files sent", [](CallRecord& r) { r.downloads += 1; }, true},
        {"list number", [](CallRecord& r) { r.noShow = 3; }, true},
        {"user and location", [](CallRecord& r) { std::strcpy(r.user, "SOMEONE ELSE"); }, true},
        {"node", [](CallRecord& r) { r.node = 2; }, false},
        {"kind", [](CallRecord& r) { r.type = 2; }, false},
        {"start date", [](CallRecord& r) { r.startDate += 1; }, false},
        {"start time", [](CallRecord& r) { r.startTime += 1; }, false},
        {"end date", [](CallRecord& r) { r.endDate += 1; }, false},
        {"end time", [](CallRecord& r) { r.endTime += 1; }, false},
        {"log start", [](CallRecord& r) { r.logStart += 64; }, false},
        {"log end", [](CallRecord& r) { r.logEnd += 64; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tb::Node board;
        board.clock = tb::boardClock();
        tb::writeCallerSession(board, 1, 2, 1);
        ASSERT_EQ(board.run(1).status, 0);
        // The marker lost, the stored record changed as the case says.
        std::remove(board.workFile("lastlog.001").c_str());
        std::string file = board.read(kStatsName);
        CallRecord stored = tb::slotOf(file, 0);
        c.change(stored);
        encodeCallRecord(stored, reinterpret_cast<unsigned char*>(file.data()) + ringSlotOffset(0));
        tb::writeFile(board.workFile(kStatsName), file);

        tb::RunResult again = board.run(1);
        EXPECT_EQ(again.status, c.same ? 4 : 0) << again.out;
        EXPECT_EQ(tb::countOf(again.out, "Log already exists, stopped\n"), c.same ? 1 : 0);
        EXPECT_EQ(tb::headOf(board.read(kStatsName)).callerTotals.calls, c.same ? 1 : 2);
        EXPECT_EQ(board.read("lastlog.001").size(), 8u);  // written either way
    }
}

}  // namespace
