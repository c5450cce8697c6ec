// How many processors this process may run on.
#pragma once

// The processors in the set the process may be scheduled on: on Linux its
// affinity (sched_getaffinity: taskset, a container's CPU set), on Windows
// the process's affinity mask.  At least 1; the machine's count only when
// the set cannot be read.
unsigned usableProcessors();
