#include "viewer/guarded_files.h"

#include <cstdlib>
#include <cstring>

#include "platform/file_identity.h"
#include "platform/text_file.h"

namespace {

// The 30th line of the board configuration: the caller logs' common start,
// to which each node adds its number.
std::string callerLogBase(const char* boardConfig) {
    TextFile file;
    if (!openTextFile(file, boardConfig)) return "";
    char line[256] = {};
    for (int read = 0; read < 30; ++read) readTextLine(file, line, sizeof line);
    closeTextFile(file);
    std::size_t length = std::strlen(line);
    if (length > 0 && line[length - 1] == '\n') line[length - 1] = '\0';
    return line;
}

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
                                   {"callerlg.dat", "a statistics file"}};
    for (int list = 0; list <= 9; ++list)
        files.push_back({"noshow." + std::to_string(list), "a no-show list"});
    // Every node's run marker and caller log, whatever its number: one
    // listing of each directory rather than a look for every number.
    addNumbered(files, "lastlog.", "a run marker");
    const char* boardConfig = std::getenv("PCBDAT");
    if (boardConfig == nullptr || boardConfig[0] == '\0') return files;
    files.push_back({boardConfig, "the board configuration"});
    std::string base = callerLogBase(boardConfig);
    if (!base.empty()) addNumbered(files, base, "a caller log");
    return files;
}
