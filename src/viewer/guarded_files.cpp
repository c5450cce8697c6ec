#include "viewer/guarded_files.h"

#include <cstdlib>

#include "callerlog/board_config.h"
#include "history/history_paths.h"
#include "platform/file_identity.h"
#include "stats/history_format.h"

namespace {

void addNumbered(std::vector<GuardedFile>& files, const std::string& start, const char* what) {
    std::size_t cut = start.find_last_of("/\\:");
    std::string directory = cut == std::string::npos ? "" : start.substr(0, cut + 1);
    for (const std::string& name : numberedFiles(directory, start.substr(directory.size())))
        files.push_back({name, what});
}

}  // namespace

std::vector<GuardedFile> boardFiles(const std::string& statsName) {
    std::vector<GuardedFile> files{{statsName, "the statistics file"},
                                   {"callerlog.dat", "a statistics file"},
                                   {"callerlg.dat", "a statistics file"},
                                   {historyPathFor(statsName), "the history"},
                                   {kHistoryFileName, "a history"}};
    // The copy an import keeps, the only way back from it.
    files.push_back({historyBackupPath(historyPathFor(statsName)),
                     "the history as it was before the last import"});
    for (int list = 0; list <= 9; ++list)
        files.push_back({"noshow." + std::to_string(list), "a no-show list"});
    // Every node's run marker and caller log, whatever its number: one
    // listing of each directory rather than a look for every number.
    addNumbered(files, "lastlog.", "a run marker");
    const char* boardConfig = std::getenv("PCBDAT");
    if (boardConfig == nullptr || boardConfig[0] == '\0') return files;
    files.push_back({boardConfig, "the board configuration"});
    // The caller logs as a run names them, whatever the configuration's
    // last line ends with.
    BoardConfig config;
    if (readBoardConfigFile(boardConfig, config) && !config.callerLogBase.empty())
        addNumbered(files, config.callerLogBase, "a caller log");
    return files;
}
