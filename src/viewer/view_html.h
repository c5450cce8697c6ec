// The web page of the statistics: one self-contained HTML5 file that a web
// server can serve as it is (doc/tallyback-stats.md).
//  - Nothing is loaded from elsewhere and nothing runs: no script, font,
//    image or style sheet of its own; a Content-Security-Policy <meta> of
//    default-src 'none' (only the page's inline style is allowed) keeps even
//    an injected script from running.  No cookie is set.
//  - Every caller-typed text is converted from CP437 to UTF-8, control bytes
//    shown as '?', and HTML-escaped.
//  - The charts are inline SVG, each bar with its numbers in a <title>, and
//    each chart's numbers also in a table for screen readers.
//  - One column below 600 px and nothing wider than the window (the wide
//    charts scroll within their cards), light and dark colours
//    (prefers-color-scheme), and a print layout.
//  - Each figure says what calls it is over: the ring's, or all time.
#pragma once

#include <string>

#include "viewer/html_text.h"
#include "viewer/view_input.h"
#include "viewer/viewer_options.h"

// The page; version is the program's, shown at its foot.
std::string renderHtml(const ViewInput& input, const ViewerOptions& options, const char* version);
