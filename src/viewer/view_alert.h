// --alert: the rules that fire over the calls of the view's input, one
// line each; "" when none does.  A pure function of the input and the
// moment it was made at (input.madeAt), so a cron job's mail says the same
// for the same file at the same time.
#pragma once

#include <string>
#include <vector>

#include "viewer/alert_rules.h"
#include "viewer/view_input.h"

std::string renderAlert(const ViewInput& input, const std::vector<AlertRule>& rules);
