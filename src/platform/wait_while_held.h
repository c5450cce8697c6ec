// The wait of DosWaitUntilFree, the same on every host: look at the file,
// pause a little, look again, until it is free or the time is up.  Each host
// tells how it looks and how it pauses.
#pragma once

#include <algorithm>

#include "platform/dos.h"

enum class Seen { free, held, unknown };

// How often a wait looks at the file: short beside a node's update, which
// takes a few milliseconds; a look costs a few calls.
constexpr ULONG kLookEveryMs = 10;

// look(&why) says what it sees (and, when it cannot look, why); pause(ms)
// pauses.  The time is counted as the pauses asked for, so that a clock made
// to run fast for the tests shortens the wait as it shortens every pause.
// Where it cannot look, the rest of the time is paused as one, as before any
// look, and why is the result.
template <typename Look, typename Pause>
APIRET waitWhileHeld(ULONG milliseconds, Look look, Pause pause) {
    ULONG waited = 0;
    APIRET why = NO_ERROR;
    for (;;) {
        Seen seen = look(&why);
        if (seen == Seen::free) return NO_ERROR;
        if (seen == Seen::unknown) break;
        if (waited >= milliseconds) return ERROR_SHARING_VIOLATION;
        ULONG step = std::min(kLookEveryMs, milliseconds - waited);
        pause(step);
        waited += step;
    }
    pause(milliseconds - waited);
    return why;
}
