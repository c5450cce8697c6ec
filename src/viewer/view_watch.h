// tallyback-stats --watch: a view for the terminal drawn again whenever the
// statistics file, its history, the board configuration or a node's caller
// log changes, until the sysop ends it (Ctrl-C, SIGTERM).
//
// On a terminal the view is drawn on the alternate screen, each drawing
// over the last (cursor home, the lines, the rest cleared), under one line
// that says when it was drawn and which files' change drew it; at the end
// the terminal is left as it was found: attributes reset, cursor shown,
// the alternate screen left, its modes put back.  Where standard output is
// no terminal (a pipe, a file) each change writes the view once more, as
// the view alone writes it, with no escape sequences: --watch --oneline
// gives a line a change.
//
// A burst of writes (a node's run writes its files several times) is drawn
// once: a change is drawn when the files have been still a short while,
// and at most a few times a second while they keep changing.  The board's
// files are never locked or written by the watching; each drawing reads the
// statistics file as one tallyback-stats run reads it.  A file that a
// node's update holds keeps the drawing that stands, read again shortly.
#pragma once

#include <string>

#include "viewer/viewer_options.h"

// Draws the view of options until the stop; the exit status: 0 when
// stopped, 1 when the stop signals cannot be caught or standard output
// cannot be written.
int watchView(const ViewerOptions& options, const std::string& statsName);

// The board's files whose changes draw the view again: the statistics file,
// its history, the board configuration PCBDAT names, and the caller log of
// every node (boardNodes) of calls.
std::vector<std::string> watchedBoardFiles(const std::string& statsName,
                                           const std::vector<StoredCall>& calls);
