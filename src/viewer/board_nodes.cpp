/*
 * Gathers node numbers from the stored calls and from the names of caller logs on disk, then sorts
 * them, since unique drops only neighbouring duplicates.
 */
#include "viewer/board_nodes.h"

#include <algorithm>
#include <string>

#include "platform/file_identity.h"

std::vector<std::int16_t> boardNodes(const std::vector<StoredCall>& calls,
                                     const BoardConfig& config) {
    std::vector<std::int16_t> nodes;
    for (const StoredCall& call : calls)
        if (call.record.node > 0) nodes.push_back(call.record.node);
    const std::string& base = config.callerLogBase;
    if (!base.empty()) {
        // A colon ends the directory too, so "C:CALLER" splits into "C:" and "CALLER".
        const std::size_t cut = base.find_last_of("/\\:");
        const std::string directory = cut == std::string::npos ? "" : base.substr(0, cut + 1);
        const std::string prefix = base.substr(directory.size());
        for (const std::string& log : numberedFiles(directory, prefix)) {
            const std::string digits = log.substr(base.size());
            // Five digits at most keep stol in range; numbers over 32767 are dropped next, before
            // the cast to 16 bits could change them.
            if (digits.empty() || digits.size() > 5 || digits[0] == '0') continue;
            const long number = std::stol(digits);
            if (number > 32767) continue;
            const auto node = static_cast<std::int16_t>(number);
            if (callerLogOfNode(config, node) == log) nodes.push_back(node);
        }
    }
    std::sort(nodes.begin(), nodes.end());
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
    return nodes;
}
