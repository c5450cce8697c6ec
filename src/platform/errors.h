// The one place where the host's error codes become board return codes.
#pragma once

#include "platform/dos.h"

// What the failing call was doing: the same errno means different things to
// the caller (EACCES from open is "no access", from a lock it is "held by
// another opener"; EIO is a read or a write fault).
enum class ErrnoContext { open, lock, read, write, other };

// The code for a failure the board has no number for: a read or a write
// fault, or a failed open.
APIRET faultFor(ErrnoContext context);

// The return code for errno err; never NO_ERROR for a non-zero err.
APIRET apiretFromErrno(int err, ErrnoContext context);

#ifdef _WIN32
// The return code for GetLastError() value err.  Most Win32 codes are the
// board's own numbers; those that differ are mapped, and codes the board
// does not know become the read, write or open fault of context.
APIRET apiretFromWin32(unsigned long err, ErrnoContext context);
#endif
