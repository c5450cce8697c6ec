#include "viewer/user_tally.h"

#include <cstring>

namespace {

UserTally::Key keyOf(const char (&user)[kTextFieldSize]) {
    UserTally::Key key;
    const void* end = std::memchr(user, 0, kTextFieldSize);
    std::size_t length =
        end ? static_cast<std::size_t>(static_cast<const char*>(end) - user) : kTextFieldSize;
    std::memcpy(key.bytes, user, length);
    return key;
}

std::uint64_t hashOf(const UserTally::Key& key) {
    std::uint64_t h = 0;
    for (std::size_t i = 0; i < sizeof key.bytes; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, key.bytes + i, 8);
        h = (h ^ word) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
    }
    return h;
}

bool sameKey(const UserTally::Key& a, const UserTally::Key& b) {
    return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

void place(std::vector<std::uint32_t>& at, const UserTally::Key& key, std::uint32_t entry) {
    const std::size_t mask = at.size() - 1;
    std::size_t i = hashOf(key) & mask;
    while (at[i] != 0) i = (i + 1) & mask;
    at[i] = entry + 1;
}

}  // namespace

Tally& UserTally::of(const CallRecord& record) {
    Key key = keyOf(record.user);
    if (at.empty()) at.assign(1024, 0);
    const std::size_t mask = at.size() - 1;
    std::size_t i = hashOf(key) & mask;
    for (; at[i] != 0; i = (i + 1) & mask) {
        Entry& entry = entries[at[i] - 1];
        if (sameKey(entry.key, key)) return entry.tally;
    }
    entries.push_back(Entry{key, Tally{}});
    at[i] = static_cast<std::uint32_t>(entries.size());
    // At most half full, so that a name is found in a probe or two.
    if (entries.size() * 2 > at.size()) {
        at.assign(at.size() * 2, 0);
        for (std::size_t e = 0; e < entries.size(); ++e)
            place(at, entries[e].key, static_cast<std::uint32_t>(e));
    }
    return entries.back().tally;
}

std::vector<std::pair<std::string, Tally>> userTallies(const UserTally& users) {
    std::vector<std::pair<std::string, Tally>> out;
    out.reserve(users.entries.size());
    for (const UserTally::Entry& e : users.entries)
        out.emplace_back(std::string(reinterpret_cast<const char*>(e.key.bytes)), e.tally);
    return out;
}
