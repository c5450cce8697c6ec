// The board's nodes and who is on each now, for tallyback-stats --online:
// read once, before the view is made, so that its renderers are pure
// functions of what was read and of the view's one reading of the clock.
//
// The board's nodes are every node that a call of the statistics file's
// ring or of its history was stored from, and every node whose caller log
// exists: the start the board configuration names (as a run reads it)
// followed by the node's number, CALLER3 for node 3, the directory listed
// once.  A node that neither knows (a new node before its first call, with
// its caller log not made yet) cannot be told from a node that is not
// there.  The logs are found through PCBDAT, as the runs and the import find
// them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "callerlog/session_now.h"
#include "stats/stats_read.h"

struct NodeOnline {
    std::int16_t node = 0;
    std::string log;  // its caller log, named as a run names it
    SessionNow now;
};

struct BoardNow {
    // False without a board configuration: then none of the caller logs can
    // be found, and why says so in words.
    bool configured = false;
    std::string why;
    std::string logStart;           // the caller logs' common start
    std::vector<NodeOnline> nodes;  // by node number
};

// The nodes of calls and of the caller logs found, each log read as
// session_now.h reads it, and each caller on now screened against the
// working directory's no-show lists (noShow set).  A log that cannot be read or is damaged is said
// in its own row and never stops the reading of the others.
BoardNow readBoardNow(const std::vector<StoredCall>& calls);
