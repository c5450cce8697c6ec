// Which statistics file the working directory holds: the current drive's
// file-system driver name decides between the long and the short name.
#pragma once

#include <cstdint>
#include <string>

#include "record/step_answer.h"

// The two names of the statistics file.
constexpr const char* kLongStatsName = "callerlog.dat";
constexpr const char* kShortStatsName = "callerlg.dat";

// "callerlog.dat" when the file-system driver's name begins with "HPFS" in
// any mix of case (a longer name counts too), else "callerlg.dat".
const char* statisticsNameForDriver(const char* fsdName);

struct StatsFileProbe {
    bool queried = false;          // false: the file-system query failed
    std::uint32_t returnCode = 0;  // the query's return code when it failed
    std::string failure;           // and that code in words, for messages people read
    std::string fsdName;           // the current drive's file-system driver name
    const char* name = nullptr;    // the statistics file's name, when found
    // Why the locks there may not reach nodes on other machines, in words
    // (platform/lock_reach.h); empty where they do.
    std::string localOnlyLocks;
};

// Asks the file system of the current drive (DosQueryCurrentDisk,
// DosQueryFSAttach) for its driver name and chooses the file's name.  Prints
// nothing.
StatsFileProbe probeStatisticsFile();

// The report's one line for a statistics file whose locks may stay on this
// machine, naming the file and why; empty for every other file system, so
// that the report is unchanged there.  The run goes on: this machine's
// nodes still keep one another out.
std::string localLocksWarning(const StatsFileProbe& probe);

// The probe as a run shows it: "szFSDName = %s\n" and "Callerlog Name:
// %s\n", or "DosQueryFSAttach error: return code = %u\n".
std::string probeText(const StatsFileProbe& probe);

// The run's step: the probe, its text and the warning after it.
StepAnswer<StatsFileProbe> probeForRun();
