#include "viewer/guarded_files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/text_file.h"
#include "record/decimal.h"

namespace {

// Node numbers whose run marker and caller log are looked for: every one a
// three-digit run marker can name, and this node's own beside them.
constexpr int kNodes = 1000;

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

}  // namespace

std::vector<GuardedFile> boardFiles(const std::string& statsName) {
    std::vector<GuardedFile> files{{statsName, "the statistics file"},
                                   {"callerlog.dat", "a statistics file"},
                                   {"callerlg.dat", "a statistics file"}};
    for (int list = 0; list <= 9; ++list)
        files.push_back({"noshow." + std::to_string(list), "a no-show list"});
    std::vector<int> nodes;
    for (int node = 0; node < kNodes; ++node) nodes.push_back(node);
    if (const char* own = std::getenv("PCBNODE")) {
        int node = decimalValue(own);
        if (node >= kNodes) nodes.push_back(node);
    }
    for (int node : nodes) {
        char marker[32];
        std::snprintf(marker, sizeof marker, "lastlog.%03d", node);
        files.push_back({marker, "a run marker"});
    }
    const char* boardConfig = std::getenv("PCBDAT");
    if (boardConfig == nullptr || boardConfig[0] == '\0') return files;
    files.push_back({boardConfig, "the board configuration"});
    std::string base = callerLogBase(boardConfig);
    if (!base.empty())
        for (int node : nodes) files.push_back({base + std::to_string(node), "a caller log"});
    return files;
}
