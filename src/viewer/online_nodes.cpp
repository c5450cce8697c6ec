#include "viewer/online_nodes.h"

#include <cstdlib>

#include "callerlog/board_config.h"
#include "screening/noshow_lists.h"
#include "viewer/board_nodes.h"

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
    // The caller on now is screened as the run will screen the session, so
    // that --hide-list leaves out whom it leaves out of the stored calls.
    const NoShowLists lists = loadNoShowLists();
    for (std::int16_t node : boardNodes(calls, config)) {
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
