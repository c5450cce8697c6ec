// Event lines, one row per line: the whole record after the line is compared
// with the record before it plus the row's expected change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "callerlog/event_lines.h"
#include "record/call_record.h"
#include "support/test_util.h"

namespace {

// The record that logRecord makes must fit into LogLine, as memcpy copies all of it. The zero at
// index 62 then ends the string after the 62 text columns, whatever the record holds there.
void loadLine(LogLine& line, const std::string& text) {
    std::string record = tb::logRecord(text);
    std::memcpy(line, record.data(), record.size());
    line[62] = '\0';
}

// Comparing the encoded bytes covers the stored record as a whole, so a line that changes a field
// it should leave alone fails even when its row says nothing about that field.
std::string encoded(const CallRecord& record) {
    unsigned char bytes[kCallRecordSize];
    encodeCallRecord(record, bytes);
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// A text field as the parsers leave it: the text, then zero bytes.
void setText(char* field, const char* text) {
    // The whole field is cleared first because records are compared byte by byte: remains of a
    // longer earlier text behind the new one would count as a difference.
    std::memset(field, 0, kTextFieldSize);
    std::memcpy(field, text, std::min(std::strlen(text), kTextFieldSize - 1));
}

using Change = std::function<void(RunState&)>;

// before shapes the state that both sides start from, while after is applied to the expected copy
// alone. A row without transfer demands that the parser names no file.
struct EventCase {
    const char* name;
    std::string line;
    Change before;                   // the state the line meets (type 1, divisor 1 unless set here)
    Change after;                    // what the line changes; null: nothing
    const char* transfer = nullptr;  // the file a counted transfer line names
    bool received = false;           // and whether it came in
};

// Runs one row: builds a state, copies it, applies the expected change to the copy, lets
// parseEventLine work on the original, and compares the two.
void expectCase(const EventCase& c) {
    SCOPED_TRACE(c.name);
    RunState state;
    state.record.type = Caller;
    state.creditDivisor = 1;
    setText(state.record.user, "JOHN DOE");
    setText(state.record.location, "SPRINGFIELD, IL");
    // These starting values are not zero, so a line that wrongly clears a field is noticed, as is
    // one that sets it.
    state.record.security = 20;
    state.record.numCalls = 7;
    if (c.before) c.before(state);
    // The copy is taken after before has run, so the row's set-up is on both sides and is not
    // mistaken for an effect of the line.
    RunState expected = state;
    if (c.after) c.after(expected);

    LogLine line;
    loadLine(line, c.line);
    Transfer transfer = parseEventLine(state, line);
    // EXPECT_STREQ accepts null pointers and finds them equal to each other but not to an empty
    // string, so a row without a file requires a null path.
    EXPECT_STREQ(c.transfer, transfer.path);
    // The direction is compared just for rows that name a file; without one it has no meaning.
    if (c.transfer) {
        EXPECT_EQ(c.received, transfer.received);
    }
    EXPECT_EQ(encoded(expected.record), encoded(state.record));
    // The link type belongs to the RunState and not to its record, so the encoded bytes above
    // cannot cover it.
    EXPECT_EQ(expected.linkType, state.linkType);
    // The fields from here on are compared by name so that a failure shows their values; the
    // encoded bytes alone would show merely that some differ.
    EXPECT_STREQ(expected.record.user, state.record.user);
    EXPECT_STREQ(expected.record.location, state.record.location);
    EXPECT_EQ(expected.record.security, state.record.security);
    EXPECT_EQ(expected.record.uploadBytes, state.record.uploadBytes);
    EXPECT_EQ(expected.record.downloadBytes, state.record.downloadBytes);
}

// Used as the before of a row to put the same line into a mail session, where transfer, remote
// name and city lines take effect.
void mail(RunState& s) { s.record.type = IncomingMail; }

TEST(CallerlogEventTest, KeywordLines) {
    // Numbers are expected to wrap to their field: security 70000 is kept in 16 bits as 70000 -
    // 65536 = 4464. Keys must start at column 7 and match in letter case, which is why one more
    // blank or a small letter leaves the state untouched.
    const EventCase cases[] = {
        {"blank line", std::string(62, ' '), nullptr, nullptr},
        {"unknown text", "14:05 Something else happened", nullptr, nullptr},
        {"security", "14:05 Caller Security: 30", nullptr,
         [](RunState& s) { s.record.security = 30; }},
        {"security wraps at 16 bits", "14:05 Caller Security: 70000", nullptr,
         [](RunState& s) { s.record.security = 4464; }},
        {"security without digits", "14:05 Caller Security: none", nullptr,
         [](RunState& s) { s.record.security = 0; }},
        {"security key alone", "14:05 Caller Security:", nullptr,
         [](RunState& s) { s.record.security = 0; }},
        {"not at column 7", "14:05  Caller Security: 30", nullptr, nullptr},
        {"key in other case", "14:05 caller security: 30", nullptr, nullptr},
        {"call count", "14:05 VORMIX_NUMCALLS: 1234", nullptr,
         [](RunState& s) { s.record.numCalls = 1234; }},
        // The trim took the key's final blank: no match.
        {"call count key alone", "14:05 VORMIX_NUMCALLS:    ", nullptr, nullptr},
        {"PPP", "14:06 PPP INet connection active.", nullptr, [](RunState& s) { s.linkType = 3; }},
        {"SLIP after PPP", "14:06 Slip INet connection active.",
         [](RunState& s) { s.linkType = 3; }, [](RunState& s) { s.linkType = 4; }},
        {"city", "14:05 VORMIX_CITY: PEORIA, IL", nullptr,
         [](RunState& s) { setText(s.record.location, "PEORIA, IL"); }},
        {"city of 43 characters", "14:05 VORMIX_CITY: ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefg",
         nullptr, [](RunState& s) { setText(s.record.location, "ABCDEFGHIJKLMNOPQRSTUVWXY"); }},
        {"city key alone", "14:05 VORMIX_CITY: ", nullptr, nullptr},
        {"chat", "14:10 Node CHAT entered at 14:10", nullptr,
         [](RunState& s) { s.record.chat = 1; }},
        {"message", "14:20 Message Left: Msg# 1022 to SYSOP", nullptr,
         [](RunState& s) { s.record.messages = 1; }},
        {"message key alone", "14:20 Message Left:", nullptr,
         [](RunState& s) { s.record.messages = 1; }},
        {"line ends inside the key", "14:20 Message", nullptr, nullptr},
        {"messages wrap at 16 bits", "14:20 Message Left: Msg# 1",
         [](RunState& s) { s.record.messages = 32767; },
         [](RunState& s) { s.record.messages = -32768; }},
        {"batch download", "14:12 Batch Dnld: 3 Bytes: 1.234.567 Avg. CPS: 2.890",
         [](RunState& s) {
             // Earlier totals that are not zero show that the batch is added and does not replace
             // them.
             s.record.downloads = 1;
             s.record.downloadBytes = 100;
         },
         [](RunState& s) {
             // 1 + 3 = 4 files. The dots in 1.234.567 group the digits, so the bytes are 100 +
             // 1234567 = 1234667.
             s.record.downloads = 4;
             s.record.downloadBytes = 1234667;
         }},
        {"batch download without CPS", "14:12 Batch Dnld: 3 Bytes: 1.234.567", nullptr, nullptr},
        {"batch download without bytes", "14:12 Batch Dnld: 3 Avg. CPS: 2.890", nullptr, nullptr},
        {"batch download sums wrap", "14:12 Batch Dnld: 2147483647 Bytes: 2 Avg. CPS: 1",
         [](RunState& s) {
             // Both sums pass their limits in one line, the files in 16 bits and the bytes in 32.
             s.record.downloads = 5;
             s.record.downloadBytes = 2147483647;
         },
         [](RunState& s) {
             // The low 16 bits of 2147483647 are all ones, which is -1 in the file counter: 5 - 1
             // = 4. The bytes, 2147483647 + 2, come out one above the smallest 32-bit value.
             s.record.downloads = 4;
             s.record.downloadBytes = INT32_MIN + 1;
         }},
        {"upload credits", "14:30 Upload Credits: 12 minutes, 1000 bytes",
         [](RunState& s) {
             // 1000 / 3 gives 333 with the fraction dropped, and 5 + 333 = 338.
             s.creditDivisor = 3;
             s.record.uploadBytes = 5;
         },
         [](RunState& s) { s.record.uploadBytes = 338; }},
        {"upload credits stop at a dot", "14:30 Upload Credits: 12 minutes, 1.000 bytes", nullptr,
         [](RunState& s) { s.record.uploadBytes = 1; }},
        {"upload credits truncate towards zero", "14:30 Upload Credits: 1 minutes, 1001 bytes",
         [](RunState& s) { s.creditDivisor = -2; },
         [](RunState& s) { s.record.uploadBytes = -500; }},
        {"negative credit over a positive divisor", "14:30 Upload Credits: 1 minutes, -1001 bytes",
         [](RunState& s) { s.creditDivisor = 2; },
         [](RunState& s) { s.record.uploadBytes = -500; }},
        // The one quotient that does not fit wraps.
        {"most negative credit over -1", "14:30 Upload Credits: 1 minutes, -2147483648 bytes",
         [](RunState& s) {
             // The quotient would be 2147483648, one more than 32 bits hold. It is expected as
             // INT32_MIN, to which the 5 from before is added. In plain int this division is
             // undefined in C++ and stops the program on some processors, so the row also guards
             // against that.
             s.creditDivisor = -1;
             s.record.uploadBytes = 5;
         },
         [](RunState& s) { s.record.uploadBytes = INT32_MIN + 5; }},
        {"credit over -1", "14:30 Upload Credits: 1 minutes, 700 bytes",
         [](RunState& s) { s.creditDivisor = -1; },
         [](RunState& s) { s.record.uploadBytes = -700; }},
        {"divisor not yet set", "14:30 Upload Credits: 1 minutes, 700 bytes",
         [](RunState& s) { s.creditDivisor = 0; }, [](RunState& s) { s.record.uploadBytes = 700; }},
        {"upload credits without minutes", "14:30 Upload Credits: 1000 bytes", nullptr, nullptr},
        {"upload credits with Bytes", "14:30 Upload Credits: 12 minutes, 1000 Bytes", nullptr,
         nullptr},
        {"completed upload", "14:40 (U) C:\\UP\\FILE.ZIP Completed", nullptr,
         [](RunState& s) { s.record.uploads = 1; }},
        {"completed before column 19", "14:40 (U) Completed", nullptr, nullptr},
        {"upload not completed", "14:40 (U) C:\\UP\\FILE.ZIP Aborted", nullptr, nullptr},
        {"uploads wrap at 16 bits", "14:40 (U) C:\\UP\\FILE.ZIP Completed",
         [](RunState& s) { s.record.uploads = 32767; },
         [](RunState& s) { s.record.uploads = -32768; }},
        // In a caller session the mail texts mean nothing.
        {"caller: connected", "03:00      Connected to FIDO HUB", nullptr, nullptr},
        {"caller: city", "03:00      City: ELSEWHERE", nullptr, nullptr},
        {"caller: received file", "03:01      C:\\MAIL\\IN\\X.ZIP received.", nullptr, nullptr},
        {"caller: message ending in received.", "03:01 Message Left: received.", nullptr,
         [](RunState& s) { s.record.messages = 1; }},
        // Mail sessions still know the keywords.
        {"mail: security", "03:01 Caller Security: 40", mail,
         [](RunState& s) { s.record.security = 40; }},
        {"mail: connected", "03:00      Connected to FIDO HUB 2:240/1", mail,
         [](RunState& s) { setText(s.record.user, "FIDO HUB 2:240/1"); }},
        // Columns 25-46 only.
        {"mail: long remote name", "03:00      Connected to ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", mail,
         [](RunState& s) { setText(s.record.user, "ABCDEFGHIJKLMNOPQRSTUV"); }},
        {"mail: connected to nobody", "03:00      Connected to ", mail, nullptr},
        {"mail: city", "03:00      City: HAMBURG", mail,
         [](RunState& s) { setText(s.record.location, "HAMBURG"); }},
        // Columns 18-44, then the first 25 of those 27.
        {"mail: long city", "03:00      City: ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", mail,
         [](RunState& s) { setText(s.record.location, "ABCDEFGHIJKLMNOPQRSTUVWXY"); }},
        // A transfer line is never tried against the keywords, counted or not:
        // the file it names is columns 12 on.
        {"mail: message ending in received.", "03:01 Message Left: received.", mail, nullptr,
         "ge Left:", true},
    };
    // Each row gets a fresh state and line, so rows neither depend on their order nor pass counts
    // on to the next.
    for (const auto& c : cases) expectCase(c);
}

TEST(CallerlogEventTest, TrimWritesZeroBytesInPlace) {
    RunState state;
    state.record.type = Caller;
    LogLine line;
    // The text has 25 characters, at indices 0 to 24, so the trim has to clear from index 25 on.
    loadLine(line, "14:05 Caller Security: 30");
    parseEventLine(state, line);
    EXPECT_STREQ("14:05 Caller Security: 30", line);
    // The string comparison above would be content with a single zero at index 25; the loop
    // requires the whole tail to be zero.
    for (int i = 25; i <= 62; ++i) EXPECT_EQ('\0', line[i]) << i;

    // A line of blanks has no last character to stop at, so the trim must run to index 0 without
    // going below it.
    loadLine(line, std::string(62, ' '));
    parseEventLine(state, line);
    for (int i = 0; i <= 62; ++i) EXPECT_EQ('\0', line[i]) << i;

    // Column 62 not blank: the line is used as it stands.
    std::string full = "14:05 VORMIX_CITY: " + std::string(42, 'x') + "Z";
    // The 19 characters up to the city, 42 of x and the Z make 62. The check keeps the case
    // honest: a shorter text would not fill column 62.
    ASSERT_EQ(62u, full.size());
    loadLine(line, full);
    parseEventLine(state, line);
    // Equality with the full text shows that no zero byte was written into a line that has no
    // trailing blank.
    EXPECT_EQ(full, std::string(line));
}

TEST(CallerlogEventTest, PathExtension) {
    // The extension runs from the last dot of the file name and includes it. Dots before a
    // backslash, slash or colon do not count, so IN.DIR\FILE has none. No extension is an empty
    // string, not a null pointer, which EXPECT_STREQ would tell apart.
    const struct {
        const char* path;
        const char* extension;
    } cases[] = {
        {"C:\\MAIL\\IN\\0000ABCD.ZIP", ".ZIP"},
        {"C:\\MAIL\\IN\\0000ABCD.pkt", ".pkt"},
        {"C:\\MAIL\\IN.DIR\\FILE", ""},
        {"in.dir/file", ""},
        {"C:.PKT", ".PKT"},
        {"ARC.TAR.GZ", ".GZ"},
        {"C:\\MAIL\\FILE.", "."},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_STREQ(c.extension, pathExtension(c.path)) << c.path;
}

// Transfer lines of mail sessions: the parser names the file, the caller
// sizes it (runs against real files: callerlog_run_test.cpp).
TEST(CallerlogTransferTest, MailTransferLinesNameTheirFile) {
    // No row expects a change to the record: naming the file is all the parser does, and
    // countTransfer does the adding later. Packets ending in PKT, in either letter case, name no
    // file.
    const EventCase cases[] = {
        {"received", "03:01      C:\\MAIL\\IN\\0000ABCD.ZIP received.", mail, nullptr,
         "C:\\MAIL\\IN\\0000ABCD.ZIP", true},
        {"sent", "03:02      C:\\MAIL\\IN\\0000ABCD.ZIP sent.",
         [](RunState& s) { s.record.type = MailRun; }, nullptr, "C:\\MAIL\\IN\\0000ABCD.ZIP",
         false},
        {"host form, lower case", "03:01      c:/mail/in/0000abcd.zip received.", mail, nullptr,
         "c:/mail/in/0000abcd.zip", true},
        {"mail packet", "03:01      C:\\MAIL\\IN\\0000ABCD.PKT received.", mail, nullptr},
        {"mail packet, lower case", "03:01      C:\\MAIL\\IN\\0000ABCD.pkt sent.", mail, nullptr},
        {"dot only in the directory", "03:01      C:\\MAIL\\IN.DIR\\FILE received.", mail, nullptr,
         "C:\\MAIL\\IN.DIR\\FILE", true},
        {"neither word", "03:01      C:\\MAIL\\IN\\0000ABCD.ZIP skipped.", mail, nullptr},
        {"caller session", "03:01      C:\\MAIL\\IN\\0000ABCD.ZIP received.", nullptr, nullptr},
    };
    for (const auto& c : cases) expectCase(c);
}

TEST(CallerlogTransferTest, CountedTransfersWrapLikeEveryCounter) {
    // In the row where both wrap, 32767 + 1 becomes -32768. For the bytes, the first of the 1234
    // moves INT32_MAX to INT32_MIN and the other 1233 count up from there.
    const struct {
        const char* name;
        bool received;
        std::int16_t files;
        std::int32_t bytes;
        std::int32_t size;
        std::int16_t filesAfter;
        std::int32_t bytesAfter;
    } cases[] = {
        {"upload", true, 0, 0, 1234, 1, 1234},
        {"download onto earlier bytes", false, 2, 6, 1234, 3, 1240},
        {"both counters wrap", true, 32767, INT32_MAX, 1234, -32768, INT32_MIN + 1233},
        {"download wraps", false, -1, -1, 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new record per row starts with its counters at zero. The row's earlier totals are then
        // put into the pair of counters that its direction selects.
        CallRecord record;
        (c.received ? record.uploads : record.downloads) = c.files;
        (c.received ? record.uploadBytes : record.downloadBytes) = c.bytes;
        countTransfer(record, c.received, c.size);
        EXPECT_EQ(c.filesAfter, c.received ? record.uploads : record.downloads);
        EXPECT_EQ(c.bytesAfter, c.received ? record.uploadBytes : record.downloadBytes);
        // The other direction has to stay at zero, which catches a transfer added to the wrong
        // pair.
        EXPECT_EQ(0, c.received ? record.downloads : record.uploads);
        EXPECT_EQ(0, c.received ? record.downloadBytes : record.uploadBytes);
    }
}

TEST(CallerlogTransferTest, TransferLineIsCutBeforeItsWord) {
    RunState state;
    state.record.type = IncomingMail;
    LogLine line;
    loadLine(line, "03:01      C:\\MAIL\\IN\\0000ABCD.ZIP received.");
    parseEventLine(state, line);
    // The path starts at index 11 and has 23 characters, so the blank at index 34 must have become
    // the zero that ends it.
    EXPECT_STREQ("C:\\MAIL\\IN\\0000ABCD.ZIP", line + 11);
    // The word after the cut stays in the line from index 35, and the trim has ended it where the
    // trailing blanks began.
    EXPECT_STREQ("received.", line + 35);
}

}  // namespace
