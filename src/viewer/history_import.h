// tallyback-stats --import LOG...: old caller logs into the history, each
// session read with the parsers, no-show lists and record layout of a run,
// merged in the order the sessions ended, leaving out what the history holds.
#pragma once

#include <string>
#include <vector>

// historyPath: the history to merge into.  statsName: the statistics file,
// whose ring's calls go in too where the history does not hold them, in
// place of the logs' readings of the same sessions (none when it is
// missing).  The credit divisor is the run's, from the board configuration
// PCBDAT names; without one it is 1, said on standard output.  node: the node of every log, or 0 to
// take it from each log's name (CALLER3: 3).  Prints what it read, added and left out and why;
// gives the exit status.
int importCallerLogs(const std::string& historyPath, const std::string& statsName,
                     const std::vector<std::string>& logs, int node);
