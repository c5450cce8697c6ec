#include "viewer/online_nodes.h"

#include <cstdlib>
#include <set>

#include "callerlog/board_config.h"
#include "platform/file_identity.h"
#include "screening/noshow_lists.h"

namespace {

// The node whose caller log name is, where name is the start followed by
// the node's number as a run writes it (no leading zero); 0 otherwise.
std::int16_t nodeOfLogName(const std::string& name, const std::string& start) {
    if (name.size() <= start.size() || name.size() > start.size() + 5) return 0;
    const std::string digits = name.substr(start.size());
    if (digits[0] == '0') return 0;
    long number = std::strtol(digits.c_str(), nullptr, 10);
    return number >= 1 && number <= 32767 ? static_cast<std::int16_t>(number) : 0;
}

// Every node whose caller log exists: one listing of the logs' directory.
void addLogNodes(std::set<std::int16_t>& nodes, const std::string& start) {
    const std::size_t cut = start.find_last_of("/\\:");
    const std::string directory = cut == std::string::npos ? "" : start.substr(0, cut + 1);
    const std::string prefix = start.substr(directory.size());
    for (const std::string& name : numberedFiles(directory, prefix))
        if (std::int16_t node = nodeOfLogName(name.substr(directory.size()), prefix))
            nodes.insert(node);
}

}  // namespace

BoardNow readBoardNow(const std::vector<StoredCall>& calls) {
    BoardNow board;
    const char* pcbdat = std::getenv("PCBDAT");
    BoardConfig config;
    if (pcbdat == nullptr || pcbdat[0] == '\0') {
        board.why = "PCBDAT is not set";
        return board;
    }
    if (!readBoardConfigFile(pcbdat, config)) {
        board.why = std::string("cannot read ") + pcbdat;
        return board;
    }
    board.configured = true;
    board.logStart = config.callerLogBase;
    std::set<std::int16_t> nodes;
    for (const StoredCall& call : calls)
        if (call.record.node >= 1) nodes.insert(call.record.node);
    addLogNodes(nodes, config.callerLogBase);
    // The caller on now is screened as the run will screen the session, so
    // that --hide-list leaves out whom it leaves out of the stored calls.
    const NoShowLists lists = loadNoShowLists();
    for (std::int16_t node : nodes) {
        NodeOnline row;
        row.node = node;
        row.log = callerLogOfNode(config, node);
        row.now = readSessionNow(row.log, node);
        if (row.now.state == NodeNow::OnNow)
            row.now.record.noShow = noShowListOf(lists, row.now.record);
        board.nodes.push_back(std::move(row));
    }
    return board;
}
