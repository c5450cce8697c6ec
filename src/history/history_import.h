// tallyback-stats --import LOG...: old caller logs into the history, each
// session read with the parsers, no-show lists and record layout of a run,
// merged in the order the sessions ended, leaving out what the history holds.
#pragma once

#include <string>
#include <vector>

struct ImportChoices {
    int node = 0;         // the node of every log, or 0 to take it from each log's name
    bool forced = false;  // a log of sessions that another node holds goes in all the same
};

// historyPath: the history to merge into.  statsName: the statistics file,
// whose ring's calls go in too where the history does not hold them, in
// place of the logs' readings of the same sessions (none when it is
// missing).  The credit divisor is the run's, from the board configuration
// PCBDAT names; without one it is 1, said on standard output.
// choices.node: the node of every log, or 0 to take it from each log's name
// (CALLER3: 3).  A log whose sessions another node holds (a copy of its log
// read as the wrong node) is refused unless choices.forced, as is an import
// that would take the history past its limit.  Before the history is
// replaced, the history as it was is kept as kHistoryBackupName beside it.
// Prints what it read, added and left out and why, a log's cut tail, and
// how to undo it; gives the exit status.
int importCallerLogs(const std::string& historyPath, const std::string& statsName,
                     const std::vector<std::string>& logs, const ImportChoices& choices);
