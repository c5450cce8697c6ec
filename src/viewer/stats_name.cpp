/*
 * Finds the file system attached to the current drive and lets its driver's name decide the
 * statistics file's name; name changes only when both system queries succeed.
 */
#include "viewer/stats_name.h"

#include "stats/stats_rules.h"

APIRET viewerStatisticsFileName(std::string& name) {
    ULONG drive = 0;
    ULONG driveMap = 0;
    APIRET rc = DosQueryCurrentDisk(&drive, &driveMap);
    if (rc != NO_ERROR) return rc;
    // Drives count from 1, so drive 3 gives "C:".
    const char deviceName[3] = {static_cast<char>('A' + drive - 1), ':', '\0'};
    constexpr ULONG kBufferSize = 792;
    UCHAR buffer[kBufferSize] = {};
    ULONG length = kBufferSize;
    rc = DosQueryFSAttach(deviceName, 0, FSAIL_QUERYNAME, buffer, &length);
    if (rc != NO_ERROR) return rc;
    name = statisticsNameForDriver(fsqBufferFSDName(buffer, kBufferSize));
    return NO_ERROR;
}
