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
    // Two whole cache lines: the name and the sums come in one fetch.
    struct alignas(64) Entry {
        Key key;
        Tally tally;
    };
    std::vector<Entry> entries;  // in the order the names first came
    // Open addressing: the entry + 1 (0 for none) in the low half, the top
    // of the name's hash in the high half, so that a probe that meets
    // another name seldom has to read its entry.
    std::vector<std::uint64_t> at;

    std::int64_t callerSessions = 0;  // the caller sessions added

    // The tally of record's user.
    Tally& of(const CallRecord& record);
    Tally& of(const Key& key);
    Tally& of(const Key& key, std::uint64_t hash);  // hash: nameHash(key)
    // A caller session to its user's tally; mail sessions are not counted.
    void add(const CountedCall& call);
    void mergeLater(const UserTally& later);
};

// The key of a stored name, and its hash: made once for a call that goes
// into more than one table.
UserTally::Key storedNameKey(const char (&user)[kTextFieldSize]);
std::uint64_t nameHash(const UserTally::Key& key);

// The names alone, for a count of the callers: 32 bytes a name.
struct CallerNames {
    std::vector<UserTally::Key> keys;  // in the order the names first came
    std::vector<std::uint64_t> at;     // as UserTally's
    void add(const UserTally::Key& key, std::uint64_t hash);
    // A caller session's user; mail sessions are not counted.
    void add(const CountedCall& call);
    void mergeLater(const CallerNames& later);
};

// The names (as std::string, up to the zero byte) and their tallies.
std::vector<std::pair<std::string, Tally>> userTallies(const UserTally& users);
