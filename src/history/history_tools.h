// The viewer's work on the history: --history-init, --rebuild.  Each gives
// its exit status and prints its own lines (results on standard output,
// failures on standard error).
#pragma once

#include <string>

// statsName: the statistics file, whose history (historyPathFor) is used.
int initHistory(const std::string& statsName);
int rebuildFromHistory(const std::string& statsName, const std::string& target);
