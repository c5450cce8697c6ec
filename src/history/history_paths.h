// Where the history and the copy an import keeps of it lie: beside the
// statistics file, under their fixed names (doc/history-file.md).
#pragma once

#include <string>

// The history as it was before the last import that changed it, beside it.
constexpr const char* kHistoryBackupName = "callhist.bak";

// The history beside the statistics file statsName ("" or a bare name: the
// working directory's).
std::string historyPathFor(const std::string& statsName);

// The copy an import keeps beside the history at historyPath.
std::string historyBackupPath(const std::string& historyPath);
