// The no-show lists: noshow.0 to noshow.9 in the working directory, plain
// text files naming one user per line.  The first list that names the
// session's user decides what the run does with it (the driver acts on the
// number: 0 ends the run, 1 keeps the session out of the ring, 2 to 9 tag the
// stored record).
#pragma once

#include <cstddef>
#include <string>

#include "record/run_state.h"
#include "record/step_answer.h"

constexpr int kNoShowLists = 10;
// A list is read in pieces of at most this many characters (a buffer of 50
// with its zero byte); each piece is compared as a line of its own.
constexpr std::size_t kNoShowLineSize = 50;

// Searches the lists in the order of their numbers for a line that equals
// state.record.user exactly (case and blanks count, nothing trimmed; the line
// end is not part of the line, a CR LF pair being one line end).  The
// outcome is the number of the list that names the user, NoShowNone when
// none does; the text says:
//  - "%s opened\n" for every list that opens, with its file name;
//  - "Found user in noshow file:%s\n" for the list that names the user; no
//    list after it is opened.
// A list that cannot be opened (missing, refused, not a regular file) names
// nobody and adds nothing; a failed read ends that list as its end does.
StepAnswer<std::uint8_t> findNoShowList(const RunState& state);
