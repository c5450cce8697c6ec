/*
 * Asks which file system serves the working drive and picks the statistics file's name from the
 * answer. probeStatisticsFile gathers the results in one StatsFileProbe, and its queried flag, set
 * last, tells the text functions whether to use the names or the return code. probeForRun joins
 * their texts to the probe and prints nothing itself.
 */
#include "stats/stats_probe.h"

#include <cctype>
#include <cstdio>

#include "platform/dos.h"
#include "platform/lock_reach.h"
#include "platform/return_text.h"

namespace {
constexpr ULONG kFsQueryBufferSize = 792;
}

const char* statisticsNameForDriver(const char* fsdName) {
    static const char prefix[] = "HPFS";
    // Only the first four letters count, in either case, so "hpfs386" gets the long name too. A
    // shorter name stops at its zero byte.
    for (int i = 0; i < 4; ++i) {
        if (fsdName[i] == '\0' || std::toupper(static_cast<unsigned char>(fsdName[i])) != prefix[i])
            return kShortStatsName;
    }
    return kLongStatsName;
}

StatsFileProbe probeStatisticsFile() {
    StatsFileProbe probe;
    ULONG drive = 0;
    ULONG driveMap = 0;
    DosQueryCurrentDisk(&drive, &driveMap);
    // Drives are numbered from 1, so drive 3 gives "C:".
    const char deviceName[3] = {static_cast<char>('A' + drive - 1), ':', '\0'};

    UCHAR buffer[kFsQueryBufferSize] = {};
    ULONG length = kFsQueryBufferSize;
    APIRET rc = DosQueryFSAttach(deviceName, 0, FSAIL_QUERYNAME, buffer, &length);
    if (rc != NO_ERROR) {
        // Returning here leaves queried unset, so probeText reports this code.
        probe.returnCode = rc;
        probe.failure = returnCodeWords(rc);
        return probe;
    }
    // The buffer was zeroed, so the driver name ends inside it whatever
    // length the query reports back.
    probe.fsdName = fsqBufferFSDName(buffer, kFsQueryBufferSize);
    probe.name = statisticsNameForDriver(probe.fsdName.c_str());
    probe.localOnlyLocks = workingDirectoryLocalOnlyLocks();
    probe.queried = true;
    return probe;
}

std::string probeText(const StatsFileProbe& probe) {
    char text[160];
    if (!probe.queried) {
        std::snprintf(text, sizeof text, "DosQueryFSAttach error: return code = %u\n",
                      static_cast<unsigned>(probe.returnCode));
        return text;
    }
    return "szFSDName = " + probe.fsdName + "\nCallerlog Name: " + probe.name + "\n";
}

std::string localLocksWarning(const StatsFileProbe& probe) {
    // A failed query has no file name to warn about.
    if (!probe.queried || probe.localOnlyLocks.empty()) return "";
    return "Warning: " + std::string(probe.name) + " lies on " + probe.localOnlyLocks +
           ": nodes on other machines may update it at the same time as this one\n";
}

StepAnswer<StatsFileProbe> probeForRun() {
    StepAnswer<StatsFileProbe> answer;
    answer.outcome = probeStatisticsFile();
    answer.text = probeText(answer.outcome) + localLocksWarning(answer.outcome);
    return answer;
}
