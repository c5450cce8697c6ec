// Work shared out among threads for tallyback-stats --import: the caller
// logs' parts are read side by side, each on its own.
#pragma once

#include <cstddef>
#include <functional>

// How many threads work side by side: the processors, at most 8.
unsigned workThreads();

// Runs task(i) for every i below count, on up to workThreads() threads (the
// calling one among them), each i once; returns once all are done.  task
// must not throw.
void runTasks(std::size_t count, const std::function<void(std::size_t)>& task);
