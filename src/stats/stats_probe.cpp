#include <cstdio>

#include "stats/stats_rules.h"
#include "stats/stats_update.h"

namespace {
constexpr ULONG kFsQueryBufferSize = 792;
}

FileSystemProbe probeCurrentFileSystem() {
    FileSystemProbe probe;
    ULONG drive = 0;
    ULONG driveMap = 0;
    DosQueryCurrentDisk(&drive, &driveMap);
    const char deviceName[3] = {static_cast<char>('A' + drive - 1), ':', '\0'};

    UCHAR buffer[kFsQueryBufferSize] = {};
    ULONG length = kFsQueryBufferSize;
    probe.rc = DosQueryFSAttach(deviceName, 0, FSAIL_QUERYNAME, buffer, &length);
    // The buffer was zeroed, so the driver name ends inside it whatever
    // length the query reports back.
    if (probe.rc == NO_ERROR) probe.fsdName = fsqBufferFSDName(buffer, kFsQueryBufferSize);
    return probe;
}

StatsFileName statisticsFileName() {
    StatsFileName result;
    FileSystemProbe probe = probeCurrentFileSystem();
    if (probe.rc != NO_ERROR) {
        std::printf("DosQueryFSAttach error: return code = %u\n", static_cast<unsigned>(probe.rc));
        result.rc = probe.rc;
        return result;
    }
    std::printf("szFSDName = %s\n", probe.fsdName.c_str());
    result.name = statisticsNameForDriver(probe.fsdName.c_str());
    std::printf("Callerlog Name: %s\n", result.name);
    return result;
}
