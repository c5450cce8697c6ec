// Who is on a node now, read from real caller-log files: the session after
// the last separator line, a log cut short at every size, junk before the
// first whole record, and sessions longer than one block of the reading.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "callerlog/session_now.h"
#include "record/civil_date.h"
#include "support/test_util.h"

namespace {

const char* const kLoginA = "12-22-26 (14:05) (1) JOHN DOE (33600)  -  SPRINGFIELD, IL";
const char* const kEventA = "14:20 Message Left: Msg# 1022 to SYSOP";
const char* const kLogoffA = "12-22-26 (14:31) JOHN DOE Off Normally";
const char* const kLoginB = "12-23-26 (09:00) (1) ANNA SMITH (28800)  -  ANYTOWN, NY";
const char* const kEventB = "09:02 Caller Security: 20";

SessionNow readBytes(const std::string& bytes) {
    tb::ScopedTempDir dir;
    tb::writeFile(dir.file("CALLER4"), bytes);
    return readSessionNow(dir.file("CALLER4"), 4);
}

// Nothing but the caller on now, or the state; "" for a node that is free.
std::string said(const SessionNow& now) {
    switch (now.state) {
    case NodeNow::OnNow:
        return std::string("on ") + now.record.user + " " + std::to_string(now.record.startDate) +
               " " + std::to_string(now.record.startTime);
    case NodeNow::Free: return "free";
    case NodeNow::Missing: return "missing";
    case NodeNow::Empty: return "empty";
    case NodeNow::Unreadable: return "unreadable: " + now.problem;
    case NodeNow::Damaged: return "damaged: " + now.problem;
    }
    return "";
}

const std::vector<std::string> kLines = {"*", kLoginA, kEventA, kLogoffA,
                                         "*", kLoginB, kEventB, kEventB};

}  // namespace

// The log as a node writes it, line by line: the state after each line.
TEST(CallerLogSessionNow, EveryLineOfTwoSessions) {
    const char* const expected[] = {
        "empty",
        "free",                    // the separator that opens the log
        "on JOHN DOE 262212 845",  // the login line: 14:05 on 22 December
        "on JOHN DOE 262212 845",
        "free",  // logged off, the separator not written yet
        "free",
        "on ANNA SMITH 262312 540",
        "on ANNA SMITH 262312 540",
        "on ANNA SMITH 262312 540",
    };
    for (std::size_t n = 0; n <= kLines.size(); ++n) {
        SCOPED_TRACE(n);
        const std::vector<std::string> lines(kLines.begin(), kLines.begin() + n);
        const SessionNow now = readBytes(tb::callerLog(lines));
        EXPECT_EQ(said(now), expected[n]);
        if (now.state == NodeNow::OnNow) {
            EXPECT_EQ(now.record.node, 4);
            EXPECT_EQ(now.record.type, Caller);
            EXPECT_EQ(now.record.noShow, 0);  // not screened here
        }
    }
}

// Cut short at every size: a whole number of lines reads as those lines; any
// other size shifts every record, and no separator line is found in them.
TEST(CallerLogSessionNow, CutAtEverySize) {
    const std::string log = tb::callerLog(kLines);
    for (std::size_t size = 1; size < log.size(); ++size) {
        SCOPED_TRACE(size);
        const SessionNow now = readBytes(log.substr(0, size));
        const std::size_t lines = size / 64;
        if (size % 64 == 0) {
            EXPECT_EQ(said(now),
                      said(readBytes(tb::callerLog({kLines.begin(), kLines.begin() + lines}))));
        } else if (lines == 0) {
            EXPECT_EQ(said(now), "damaged: it holds " + std::to_string(size) +
                                     " bytes, less than one line of 64");
        } else {
            EXPECT_EQ(now.state, NodeNow::Damaged);
            EXPECT_EQ(now.problem, lines == 1 ? std::string("its one line is no separator line")
                                              : "none of its " + std::to_string(lines) +
                                                    " lines is a separator line");
        }
    }
}

// Fewer than 64 bytes before the first whole record are never read, as a
// run never reads them.
TEST(CallerLogSessionNow, JunkBeforeTheFirstRecordIsPassedOver) {
    const std::string log = tb::callerLog(kLines);
    for (std::size_t junk = 1; junk < 64; ++junk) {
        SCOPED_TRACE(junk);
        EXPECT_EQ(said(readBytes(std::string(junk, '\x1a') + log)), "on ANNA SMITH 262312 540");
    }
}

// A long log and a long session: read from the end in blocks, back past
// one block to the last separator line.
TEST(CallerLogSessionNow, SessionsLongerThanABlock) {
    std::vector<std::string> lines;
    for (int s = 0; s < 100; ++s) lines.insert(lines.end(), {"*", kLoginA, kEventA, kLogoffA});
    lines.push_back("*");
    lines.push_back(kLoginB);
    for (int e = 0; e < 150; ++e) lines.push_back(kEventB);
    EXPECT_EQ(said(readBytes(tb::callerLog(lines))), "on ANNA SMITH 262312 540");
    lines.push_back("12-23-26 (11:40) ANNA SMITH Off Normally");
    EXPECT_EQ(said(readBytes(tb::callerLog(lines))), "free");
    // No separator in 300 lines at all.
    EXPECT_EQ(said(readBytes(tb::callerLog(std::vector<std::string>(300, kEventB)))),
              "damaged: none of its 300 lines is a separator line");
}

TEST(CallerLogSessionNow, LinesAfterTheSeparatorThatNoRunTakes) {
    const struct {
        std::string bytes;
        std::string said;
    } cases[] = {
        {tb::callerLog({"*", "12-22-26 (14:10) (1) NO RATE HERE"}),
         "damaged: the login line after the last separator line is one a run refuses (Illegal "
         "Login Line)"},
        {tb::callerLog({"*", kLoginA}).replace(126, 2, "\n\n"),
         "damaged: line 1 after the last separator line does not end with CR LF"},
        {tb::callerLog({"*", kLoginA, kEventA}).replace(190, 2, "  "),
         "damaged: line 2 after the last separator line does not end with CR LF"},
        // Blank-start lines before the login line are passed over, as a run
        // passes over them.
        {tb::callerLog({"*", " ", kLoginB}), "on ANNA SMITH 262312 540"},
        {tb::callerLog({"*", " ", " "}), "free"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        EXPECT_EQ(said(readBytes(c.bytes)), c.said);
    }
}

TEST(CallerLogSessionNow, NoFileAndNoDirectory) {
    tb::ScopedTempDir dir;
    EXPECT_EQ(said(readSessionNow(dir.file("CALLER1"), 1)), "missing");
    EXPECT_EQ(said(readSessionNow(dir.file("nowhere/CALLER1"), 1)), "missing");
}
