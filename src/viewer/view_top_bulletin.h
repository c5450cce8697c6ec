// The top callers as the board shows them to its callers (--bulletin --top N
// --by WHAT): a CP437 screen of lines of at most 79 columns ended CR LF, as
// the last-callers bulletin is, with its --color codes and --header and
// --footer around it.  Caller sessions only, the hidden users left out; the
// calls counted are every call the history and the ring hold, or those of
// --since and --until.  Names are shown as boardSafeText makes them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "viewer/call_tally.h"
#include "viewer/user_tally.h"
#include "viewer/view_input.h"
#include "viewer/viewer_options.h"

// The callers, most first; equal values by name (as --top ranks them).
std::vector<std::pair<std::string, Tally>> rankedCallers(const UserTally& users, TopBy by);

// The ranked value as a list shows it: a number, bytes as "1.2 MB", time
// online as hours:minutes.
std::string callerRankText(const Tally& t, TopBy by);

std::string renderTopBulletin(const ViewInput& input, const ViewerOptions& options);
