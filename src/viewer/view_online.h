// tallyback-stats --online: who is on each node of the board now, since
// when and for how long at the view's one reading of the clock, and the
// nodes that are free or whose caller log cannot tell (online_nodes.h reads
// them before the view is made).  The same rows as data (--json, --csv),
// and as an "on now" section of the web page (--html --online) and of the
// bulletins (--bulletin --online).  Users that --hide-list and --hide-user
// leave out stay on their node without a name.
#pragma once

#include <string>

#include "viewer/data_table.h"
#include "viewer/view_input.h"
#include "viewer/viewer_options.h"

std::string renderOnline(const ViewInput& input, const CallerFilter& filter);

// The rows of --online as data: node, state, user, since, minutes, log and
// problem.
void onlineData(DataTable& table, const ViewInput& input, const CallerFilter& filter);

// The page's "on now" section.
void appendOnNow(std::string& out, const ViewInput& input, const CallerFilter& filter);

// The bulletin's "on now" lines, after a blank line: for callers, so the
// caller logs' names and faults are not shown, only whether a node is in a
// call, free or not known.
std::string onNowBulletin(const ViewInput& input, const CallerFilter& filter, bool color);
