// What each step of a run gives back to the driver: how it came out and what
// the run shows of it.  The steps print nothing themselves (but for the
// statistics file's wait lines, which must be seen while the run waits); the
// driver prints every step's text, in the order of the run, and acts on its
// outcome.
#pragma once

#include <string>

template <typename Outcome>
struct StepAnswer {
    Outcome outcome{};
    std::string text;  // printed by the driver as it stands, often empty
};
