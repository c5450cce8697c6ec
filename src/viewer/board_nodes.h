// The nodes of a board, for the views that look at every node's caller log.
#pragma once

#include <cstdint>
#include <vector>

#include "callerlog/board_config.h"
#include "stats/stats_read.h"

// Every node number that a call of calls names, and every node whose
// caller log exists, named as a run names it (callerLogOfNode: the
// configuration's common start and the number, CALLER3 and not CALLER03),
// in order, each once.  One listing of the logs' directory finds them.
std::vector<std::int16_t> boardNodes(const std::vector<StoredCall>& calls,
                                     const BoardConfig& config);
