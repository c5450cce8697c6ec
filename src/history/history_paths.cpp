#include "history/history_paths.h"

#include "stats/history_format.h"

namespace {

// The directory part of path, its last separator kept; "" for a bare name.
std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

}  // namespace

std::string historyPathFor(const std::string& statsName) {
    return directoryOf(statsName) + kHistoryFileName;
}

std::string historyBackupPath(const std::string& historyPath) {
    return directoryOf(historyPath) + kHistoryBackupName;
}
