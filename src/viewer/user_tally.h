// The calls of each caller, by name, for --top: a table keyed by the stored
// name field itself, so that a million calls cost no text made per call.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "viewer/call_tally.h"

struct UserTally {
    // A name as stored, the bytes after its zero byte made zero: two
    // records of one name are the same key whatever a field held beyond it.
    struct Key {
        unsigned char bytes[32] = {};
    };
    struct Entry {
        Key key;
        Tally tally;
    };
    std::vector<Entry> entries;     // in the order the names first came
    std::vector<std::uint32_t> at;  // open addressing: entry + 1, 0 for none

    // The tally of record's user.
    Tally& of(const CallRecord& record);
};

// The names (as std::string, up to the zero byte) and their tallies.
std::vector<std::pair<std::string, Tally>> userTallies(const UserTally& users);
