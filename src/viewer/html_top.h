// The web page's top callers: the callers with the most calls, downloads,
// uploads, bytes, messages and time online among the page's calls (every
// call where the board keeps a history), as --bulletin --top N --by ranks
// them; caller sessions only, the hidden users left out.
#pragma once

#include <string>

#include "viewer/user_tally.h"
#include "viewer/view_input.h"

// The section, five callers a list.
void appendTopCallers(std::string& out, const ViewInput& input, const UserTally& users,
                      const CallSpan& span);
