// The board's own files, which tallyback-stats --output never writes over:
// the statistics file shown and the other name a statistics file may have,
// the history beside it and in the working directory, the no-show lists and
// every node's run marker in the working directory, the board configuration
// that PCBDAT names and every node's caller log, named as a run names it
// (callerlog/board_config.h).
#pragma once

#include <string>
#include <vector>

#include "platform/output_file.h"

std::vector<GuardedFile> boardFiles(const std::string& statsName);
