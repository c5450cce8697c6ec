/*
 * Turns the text of one --alert option into AlertRule entries. parseAlertRules cuts the text at
 * its commas and hands each piece to parseRule, which splits it at the first equals sign and picks
 * the kind from the name. The helpers beneath it check every number for digits and range before it
 * is stored. The first piece that fails ends the parse with an error quoting it.
 */
#include "viewer/alert_rules.h"

#include <cstddef>

namespace {

constexpr std::int64_t kMostDays = 36600;  // a hundred years: more is a slip

// A whole number of digits alone, at most high.
bool readWhole(const std::string& text, std::int64_t high, std::int64_t& value) {
    // At most nine digits, leading zeros included, so the sum below cannot overflow before the
    // range check at the end.
    if (text.empty() || text.size() > 9) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return value <= high;
}

// "90m", "6h", "2d": minutes, at least one.
bool readDuration(const std::string& text, std::int64_t& minutes) {
    if (text.size() < 2) return false;
    const char unit = text.back();
    // An unknown unit gives 0 and is refused below. "2d" gives 1440, so 2 * 1440 = 2880 minutes.
    const std::int64_t perUnit = unit == 'm' ? 1 : unit == 'h' ? 60 : unit == 'd' ? 1440 : 0;
    std::int64_t n = 0;
    if (!perUnit || !readWhole(text.substr(0, text.size() - 1), kMostDays * 1440, n)) return false;
    minutes = n * perUnit;
    return minutes >= 1 && minutes <= kMostDays * 1440;
}

bool parseRule(const std::string& text, AlertRule& rule) {
    rule.text = text;
    const std::size_t eq = text.find('=');
    const std::string name = text.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : text.substr(eq + 1);
    if (name == "history") {
        rule.kind = AlertKind::History;
        // This rule takes no value, so even "history=" is refused.
        return eq == std::string::npos;
    }
    if (eq == std::string::npos) return false;
    if (name == "quiet") {
        rule.kind = AlertKind::Quiet;
        return readDuration(value, rule.minutes);
    }
    if (name == "carrier") {
        rule.kind = AlertKind::Carrier;
        std::int64_t percent = 0;
        if (value.size() < 2 || value.back() != '%' ||
            !readWhole(value.substr(0, value.size() - 1), 99, percent))
            return false;
        rule.percent = static_cast<int>(percent);
        return true;
    }
    if (name == "node") {
        rule.kind = AlertKind::Node;
        const std::size_t colon = value.find(':');
        std::int64_t node = 0;
        if (colon == std::string::npos || !readWhole(value.substr(0, colon), 32767, node) ||
            node < 1)
            return false;
        rule.node = static_cast<int>(node);
        return readDuration(value.substr(colon + 1), rule.minutes);
    }
    return false;
}

}  // namespace

bool parseAlertRules(const std::string& text, std::vector<AlertRule>& rules, std::string& error) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        AlertRule rule;
        // With no comma left the count is huge, and substr stops at the end of the text. An empty
        // piece, as after the comma in "quiet=6h,", matches no name and is refused.
        if (!parseRule(text.substr(start, comma - start), rule)) {
            error =
                "option '--alert' needs rules such as quiet=6h, carrier=20%, history or "
                "node=3:2d, not '" +
                text.substr(start, comma - start) + "'";
            // Rules read before the bad one stay in the caller's list.
            return false;
        }
        rules.push_back(rule);
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}
