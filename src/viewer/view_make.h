// One making of a view: the statistics file read (waiting while a node's
// update holds it, when asked) and judged, the history beside it joined,
// the board's header and footer read, the view rendered.  What
// tallyback-stats does once, and --watch again at every change.
#pragma once

#include <string>
#include <vector>

#include "stats/stats_read.h"
#include "viewer/viewer_options.h"

// The notes a making has for the sysop (each a line, "tallyback-stats: "
// first): on standard error as they come, or kept for a live view to show.
struct ViewNotes {
    bool sayNow = true;
    std::string kept;  // what was kept when not said
};

struct ViewMade {
    bool shown = false;  // out is the view, to be delivered; false: the notes say why not
    bool held = false;   // the file was held by a node's update at every attempt
    // The view was written as it was made (--json and --csv of the calls):
    // out is empty, and status says how the writing went.
    bool delivered = false;
    std::string out;
    int status = 0;  // the exit status once out is delivered, or at once when not shown
    std::vector<StoredCall> ringCalls;  // the ring's calls, for the nodes they name
};

// The view of the statistics file name as options ask, waiting up to 10
// seconds while a node's update holds the file when waitWhileHeld.
ViewMade makeView(const ViewerOptions& options, const std::string& name, bool waitWhileHeld,
                  ViewNotes& notes);

// A line for the sysop, said or kept as notes asks; line ends in '\n'.
void noteLine(ViewNotes& notes, const std::string& line);
