#include <cstdio>

#include "stats/stats_rules.h"
#include "stats/stats_update.h"

namespace {
constexpr ULONG kFsQueryBufferSize = 792;
}

StatsFileName statisticsFileName() {
    StatsFileName result;
    ULONG drive = 0;
    ULONG driveMap = 0;
    DosQueryCurrentDisk(&drive, &driveMap);
    const char deviceName[3] = {static_cast<char>('A' + drive - 1), ':', '\0'};

    UCHAR buffer[kFsQueryBufferSize] = {};
    ULONG length = kFsQueryBufferSize;
    APIRET rc = DosQueryFSAttach(deviceName, 0, FSAIL_QUERYNAME, buffer, &length);
    if (rc != NO_ERROR) {
        std::printf("DosQueryFSAttach error: return code = %u\n", static_cast<unsigned>(rc));
        result.rc = rc;
        return result;
    }
    // The buffer was zeroed, so the driver name ends inside it whatever
    // length the query reports back.
    const char* fsdName = fsqBufferFSDName(buffer, kFsQueryBufferSize);
    std::printf("szFSDName = %s\n", fsdName);
    result.name = statisticsNameForDriver(fsdName);
    std::printf("Callerlog Name: %s\n", result.name);
    return result;
}
