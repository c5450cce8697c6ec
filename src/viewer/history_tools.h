// The viewer's work on the history: --history-init, --rebuild.  Each gives
// its exit status and prints its own lines (results on standard output,
// failures on standard error).
#pragma once

#include <string>

#include "viewer/viewer_options.h"

// The history beside the statistics file statsName ("" or a bare name: the
// working directory's).
std::string historyPathFor(const std::string& statsName);

int initHistory(const std::string& statsName);
int rebuildFromHistory(const std::string& statsName, const std::string& target);
