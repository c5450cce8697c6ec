// The one place where the host's errno becomes a board return code.
#pragma once

#include "platform/dos.h"

// What the failing call was doing: the same errno means different things to
// the caller (EACCES from open is "no access", from a lock it is "held by
// another opener"; EIO is a read or a write fault).
enum class ErrnoContext { open, lock, read, write, other };

// The return code for errno err; never NO_ERROR for a non-zero err.
APIRET apiretFromErrno(int err, ErrnoContext context);
