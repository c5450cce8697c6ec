// Views that count the chosen calls: by hour of the day, per day, per node,
// and the callers with the most calls.  Each names the period of the calls
// it counts; callers and mail sessions are counted apart.
#pragma once

#include <string>

#include "viewer/view_input.h"

std::string renderHours(const ViewInput& input);
std::string renderDays(const ViewInput& input);
std::string renderNodes(const ViewInput& input);
std::string renderTop(const ViewInput& input, int count);
