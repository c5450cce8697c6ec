/*
 * Chooses a general fault code from what the failing call was doing; open and lock share one.
 */
#include "platform/errors.h"

APIRET faultFor(ErrnoContext context) {
    switch (context) {
    case ErrnoContext::read: return ERROR_READ_FAULT;
    case ErrnoContext::write:
    case ErrnoContext::other: return ERROR_WRITE_FAULT;
    case ErrnoContext::open:
    case ErrnoContext::lock: break;
    }
    return ERROR_OPEN_FAILED;
}
