#include "run/report.h"

#include <cstdio>

void printReport(const CallRecord& r) {
    std::printf("Type %d\n", r.type);
    std::printf("Start Date %ld\n", static_cast<long>(r.startDate));
    std::printf("Start Time %ld\n", static_cast<long>(r.startTime));
    std::printf("End Date %ld\n", static_cast<long>(r.endDate));
    std::printf("End Time %ld\n", static_cast<long>(r.endTime));
    std::printf("User: %.*s\n", static_cast<int>(kTextFieldSize), r.user);
    std::printf("Location: %.*s\n", static_cast<int>(kTextFieldSize), r.location);
    std::printf("Connect Rate %d\n", r.connectRate);
    std::printf("Disconnect: %d\n", r.disconnect);
    std::printf("NoShow: %d\n", r.noShow);
    std::printf("Security: %d\n", r.security);
    std::printf("Uploads: %d\n", r.uploads);
    std::printf("Upload Bytes: %d\n", r.uploadBytes);
    std::printf("Downloads: %d\n", r.downloads);
    std::printf("Download Bytes: %d\n", r.downloadBytes);
    std::printf("Chat: %d\n", r.chat);
    std::printf("New User: %d\n", r.newUser);
    std::printf("Messages written: %d\n", r.messages);
}
