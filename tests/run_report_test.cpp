/*
 * Checks the text printed for a call record, with lines and labels compared literally. One test
 * fixes the order of the lines and the form of the numbers; the other fills the text fields to
 * show that printing stops at the field's end.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "run/report.h"

namespace {

TEST(ReportTest, PrintsTheEighteenLinesInOrder) {
    CallRecord r;
    r.type = Caller;
    r.startDate = 261222;
    // 845 and 871 are minutes since midnight, 14:05 and 14:31, and are printed as plain numbers,
    // not as clock times.
    r.startTime = 845;
    r.endDate = 261222;
    r.endTime = 871;
    std::strcpy(r.user, "JOHN DOE");
    std::strcpy(r.location, "SPRINGFIELD");
    r.connectRate = 33600;
    r.disconnect = PppLink;
    r.noShow = NoShowNone;
    r.security = 30;
    r.uploads = -32768;  // went past 32767
    r.uploadBytes = -5;
    r.downloads = 3;
    r.downloadBytes = 1234567;
    r.chat = 1;
    r.newUser = 1;
    r.messages = 2;
    // Stored, never printed.
    r.node = 9;
    r.numCalls = 77;
    r.logStart = 64;
    r.logEnd = 256;
    EXPECT_EQ(
        "Type 1\nStart Date 261222\nStart Time 845\nEnd Date 261222\nEnd Time 871\n"
        "User: JOHN DOE\nLocation: SPRINGFIELD\nConnect Rate 33600\nDisconnect: 3\n"
        "NoShow: 255\nSecurity: 30\nUploads: -32768\nUpload Bytes: -5\nDownloads: 3\n"
        "Download Bytes: 1234567\nChat: 1\nNew User: 1\nMessages written: 2\n",
        reportText(r));
}

TEST(ReportTest, FullFieldsEndAtTheirField) {
    CallRecord r;
    // The last byte stays zero from the record's initial state, so 25 characters are printed here
    // against 26 for user.
    std::memset(r.location, 'L', kTextFieldSize - 1);
    std::memset(r.user, 'U', kTextFieldSize);  // no zero byte: never past the field
    std::string out = reportText(r);
    EXPECT_NE(std::string::npos, out.find("\nUser: " + std::string(26, 'U') + "\nLocation: "));
    EXPECT_NE(std::string::npos, out.find("\nLocation: " + std::string(25, 'L') + "\n"));
    EXPECT_NE(std::string::npos, out.find("\nNoShow: 0\n"));
}

}  // namespace
