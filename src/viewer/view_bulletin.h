// The last-callers bulletin: a text screen that the board shows its callers.
// Caller sessions newest first (mail sessions too with --include-mail), in
// lines of at most 79 columns so that no 80-column screen wraps, ended CR LF
// as the board's text screens are.  No value is cut: each column is as wide
// as the widest value it shows, and when the line would pass 79 columns the
// location moves to a line of its own under the user.
//
// Names and places keep their CP437 bytes, except the bytes the board's
// screen would act on, which are shown as '?': control bytes (below 0x20,
// and 0x7F) and every '@', so that no caller-typed text can form an @X
// colour code or an @...@ macro.  With --color the bulletin carries the
// board's own @X codes; those are the only '@' in it.
#pragma once

#include <string>

#include "viewer/view_input.h"
#include "viewer/viewer_options.h"

constexpr std::size_t kBulletinWidth = 79;

std::string renderBulletin(const ViewInput& input, const ViewerOptions& options);

// Caller-typed text as the bulletin shows it: '?' for control bytes, for
// 0x9B (an 8-bit terminal's CSI) and for '@'.
std::string boardSafeText(const std::string& bytes);
