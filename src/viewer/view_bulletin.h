// The last-callers bulletin: a plain-text screen that the board shows its
// callers.  Caller sessions only (mail sessions are not callers), newest
// first, in lines of at most 79 columns so that no 80-column screen wraps,
// ended CR LF as the board's text screens are.  Names and places keep their
// CP437 bytes; only control bytes (below 0x20, and 0x7F) become '?', so that
// nothing a caller's name holds can move the cursor or colour the screen.
#pragma once

#include <string>

#include "stats/stats_read.h"

constexpr std::size_t kBulletinWidth = 79;

std::string renderBulletin(const StatsFile& file, int last);
