// What the counting views share: the calls they count, the line that says
// where those come from, and the columns of a tally as they show it.
#pragma once

#include <cstdint>
#include <string>

#include "viewer/call_tally.h"
#include "viewer/view_input.h"
#include "viewer/viewer_options.h"

// Where the calls counted come from: "From the history callhist.dat (N
// calls held) and the ring." or that only the ring's calls are seen.
std::string callSourceLine(const ViewInput& input);
// The same line where the calls counted are the ring's alone (no history,
// or one that cannot be read); "" where a history is read.
std::string ringOnlyLine(const ViewInput& input);

// The column heads and columns of a tally, as the counting views show them.
extern const char* const kTallyHeads;
std::string tallyColumns(const Tally& t);

// What --by ranks by, in words: "calls", "bytes sent and received".
const char* rankWords(TopBy by);
// The value --by ranks a caller's tally by.
std::int64_t callerRankValue(const Tally& t, TopBy by);
// The value --by ranks a day's or a month's tally by: its calls are the
// caller and the mail sessions.
std::int64_t periodRankValue(const Tally& t, TopBy by);

// "1 call", "3 calls": n and the word, with an s unless n is 1.
std::string plural(std::int64_t n, const char* word);
