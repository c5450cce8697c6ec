// The statistics step of a run: finds the statistics file's name from the
// current drive's file system, opens the file exclusively (waiting while
// another node holds it), and creates or updates it with this session.
// All its messages go to standard output.
#pragma once

#include <string>

#include "platform/dos.h"
#include "record/call_record.h"

enum class StatsOutcome {
    Stored,       // the session is in the file and on the disk
    NotStored,    // the file was left as it was (or removed, if this run made it)
    ProbeFailed,  // the file-system query failed; its message is printed
};

// The probe's result: rc NO_ERROR and the file's name, or the query's return
// code and no name.
struct StatsFileName {
    APIRET rc = NO_ERROR;
    const char* name = nullptr;
};

// The probe without its messages: the current drive's file-system driver
// name in fsdName, or the query's return code.  The statistics viewer finds
// the file this way.
struct FileSystemProbe {
    APIRET rc = NO_ERROR;
    std::string fsdName;
};
FileSystemProbe probeCurrentFileSystem();

// Asks the file system of the current drive for its driver name and chooses
// "callerlog.dat" (an HPFS driver) or "callerlg.dat".  Prints
// "szFSDName = %s" and "Callerlog Name: %s", or on failure
// "DosQueryFSAttach error: return code = %u".
StatsFileName statisticsFileName();

// The whole step.  Waits up to 50 times 10 seconds for the file.  Every
// failure after the probe leaves the file untouched (or, for a file this run
// was creating, removes it) and gives NotStored after printing what went
// wrong; Stored only once both the record and the head are synced and the
// file is closed.  skipRing: count the session but keep it out of the ring.
StatsOutcome updateStatistics(const CallRecord& record, bool skipRing);
