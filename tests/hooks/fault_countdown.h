// The fault countdowns of the traced programs, alike on both hosts: a count
// read from an environment variable, then run down one call at a time.
#pragma once

#include <cstdlib>

// A countdown read from variable: -1 when none is asked for.
inline long countdownFrom(const char* variable) {
    const char* at = std::getenv(variable);
    long n = at != nullptr ? std::atol(at) : 0;
    return n > 0 ? n : -1;
}

// True at the Nth call alone.
inline bool reached(long* remaining) { return *remaining > 0 && --*remaining == 0; }

// From the Nth call on: the countdown stays at its end once there.
inline bool reachedOrPast(long* remaining) {
    if (*remaining < 0) return false;
    if (*remaining > 1) {
        --*remaining;
        return false;
    }
    *remaining = 1;
    return true;
}
