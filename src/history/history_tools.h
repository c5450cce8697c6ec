// The history made and used whole: --history-init and --rebuild.  Each
// gives its exit status and prints its own lines (results on standard
// output, failures on standard error).
#pragma once

#include <string>

// An empty history beside the statistics file statsName (historyPathFor);
// one that is there already is left as it is.
int initHistory(const std::string& statsName);

// A new statistics file target made from the history beside statsName
// (stats_rebuild.h); never written over a file that exists.
int rebuildFromHistory(const std::string& statsName, const std::string& target);
