// Putting a finished file in place of another in one step.
#pragma once

#include "platform/dos.h"

// Gives the file named temporary the name target, replacing a file that has
// that name, in one step: a reader finds either the old file whole or the new
// one whole, never a mix or none.  Both names must lie in the same directory.
// When target exists, the new file takes over its permission bits first, so
// that whoever could read the old file (a web server, the board) can read the
// new one.  The directory is synced afterwards, so the new name survives a
// crash (on POSIX; Windows writes the move through).  On failure target is
// left as it was and temporary still exists.
APIRET replaceFile(const char* temporary, const char* target);
