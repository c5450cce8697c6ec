// The rules of --alert, as the sysop writes them: a list split by commas,
// and --alert may be given again.
//   quiet=6h       no call has ended for 6 hours
//   carrier=20%    over the last 24 hours, more than 20% of the caller
//                  sessions ended in a carrier loss
//   history        the history is damaged or holds fewer calls than the ring
//   node=3:2d      node 3 has had no call end for 2 days
// A time is a whole number and m (minutes), h (hours) or d (days).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class AlertKind { Quiet, Carrier, History, Node };

struct AlertRule {
    AlertKind kind = AlertKind::Quiet;
    std::string text;          // as written, for the line it prints
    std::int64_t minutes = 0;  // quiet, node: how long without a call
    int percent = 0;           // carrier: the share allowed
    int node = 0;              // node
};

// Adds the rules of one --alert's value to rules.  False with error set
// (a usage error's words) when a rule cannot be read.
bool parseAlertRules(const std::string& text, std::vector<AlertRule>& rules, std::string& error);
