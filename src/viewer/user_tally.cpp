/*
 * Counts caller sessions by user name, and collects distinct names, in open-addressed hash tables
 * that grow by doubling. A name field becomes a zero-padded key; its hash picks the first slot and
 * supplies the tag that is checked before the full key. Slots hold positions in a separate vector,
 * so growing rebuilds the slots alone while the entries keep first-come order. Lookup and
 * rebuilding must use the same hash, or a stored name would no longer be found.
 */
#include "viewer/user_tally.h"

#include <cstring>

namespace {

UserTally::Key keyOfName(const char (&user)[kTextFieldSize]) {
    UserTally::Key key;
    const void* end = std::memchr(user, 0, kTextFieldSize);
    std::size_t length =
        end ? static_cast<std::size_t>(static_cast<const char*>(end) - user) : kTextFieldSize;
    // A new key is all zeros, so copying just the name leaves the padding clean: "ANN" gives three
    // bytes and then zeros.
    std::memcpy(key.bytes, user, length);
    return key;
}

// The four words multiplied apart, so that the processor does them at once.
std::uint64_t hashOf(const UserTally::Key& key) {
    std::uint64_t w[4];
    std::memcpy(w, key.bytes, sizeof w);
    std::uint64_t h = (w[0] * 0x9E3779B97F4A7C15ull) ^ (w[1] * 0xC2B2AE3D27D4EB4Full) ^
                      (w[2] * 0x165667B19E3779F9ull) ^ (w[3] * 0xD6E8FEB86659FD93ull);
    // A product's high bits depend on every byte, its low ones on the low
    // bytes alone: folded down and mixed again (MurmurHash3's last steps).
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 33);
}

bool sameKey(const UserTally::Key& a, const UserTally::Key& b) {
    return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

// Adding 1 keeps entry 0 distinct from an empty slot. The hash's low half is dropped here, so a
// slot alone cannot be moved to a larger table.
std::uint64_t slotOf(std::uint64_t hash, std::size_t entry) {
    return (hash & 0xFFFFFFFF00000000ull) | (entry + 1);
}

// For rebuilding: it compares no keys and never grows the table, so the key must not be in it yet
// and a slot must be free.
void place(std::vector<std::uint64_t>& at, const UserTally::Key& key, std::size_t entry) {
    const std::size_t mask = at.size() - 1;
    const std::uint64_t hash = hashOf(key);
    std::size_t i = hash & mask;
    while (at[i] != 0) i = (i + 1) & mask;
    at[i] = slotOf(hash, entry);
}

}  // namespace

Tally& UserTally::of(const CallRecord& record) { return of(keyOfName(record.user)); }

void UserTally::add(const CountedCall& call) {
    if (call.record->type != Caller) return;
    of(*call.record).add(call);
    ++callerSessions;
}

void UserTally::mergeLater(const UserTally& later) {
    for (const Entry& entry : later.entries) of(entry.key).mergeLater(entry.tally);
    callerSessions += later.callerSessions;
}

Tally& UserTally::of(const Key& key) { return of(key, hashOf(key)); }

// The reference points into entries, so it may dangle once another new name is added; add uses it
// at once.
Tally& UserTally::of(const Key& key, std::uint64_t hash) {
    if (at.empty()) at.assign(4096, 0);
    // The mask works because the size is a power of two: 4096, then doubled.
    const std::size_t mask = at.size() - 1;
    const std::uint64_t tag = hash & 0xFFFFFFFF00000000ull;
    std::size_t i = hash & mask;
    for (; at[i] != 0; i = (i + 1) & mask) {
        if ((at[i] & 0xFFFFFFFF00000000ull) != tag) continue;
        Entry& entry = entries[(at[i] & 0xFFFFFFFFu) - 1];
        if (sameKey(entry.key, key)) return entry.tally;
    }
    entries.push_back(Entry{key, Tally{}});
    at[i] = slotOf(hash, entries.size() - 1);
    // At most a quarter full, so that a name is found in a probe or two.
    if (entries.size() * 4 > at.size()) {
        // Positions depend on the mask, so every key is placed afresh. The 1025th name takes 4096
        // slots to 8192.
        at.assign(at.size() * 2, 0);
        for (std::size_t e = 0; e < entries.size(); ++e) place(at, entries[e].key, e);
    }
    return entries.back().tally;
}

UserTally::Key storedNameKey(const char (&user)[kTextFieldSize]) { return keyOfName(user); }

std::uint64_t nameHash(const UserTally::Key& key) { return hashOf(key); }

// A name already held leaves the table as it was. The hash must be nameHash(key), since growing
// computes it again.
void CallerNames::add(const UserTally::Key& key, std::uint64_t hash) {
    if (at.empty()) at.assign(4096, 0);
    const std::size_t mask = at.size() - 1;
    const std::uint64_t tag = hash & 0xFFFFFFFF00000000ull;
    std::size_t i = hash & mask;
    for (; at[i] != 0; i = (i + 1) & mask)
        if ((at[i] & 0xFFFFFFFF00000000ull) == tag && sameKey(keys[(at[i] & 0xFFFFFFFFu) - 1], key))
            return;
    keys.push_back(key);
    at[i] = slotOf(hash, keys.size() - 1);
    if (keys.size() * 4 > at.size()) {
        at.assign(at.size() * 2, 0);
        for (std::size_t k = 0; k < keys.size(); ++k) place(at, keys[k], k);
    }
}

void CallerNames::add(const CountedCall& call) {
    if (call.record->type != Caller) return;
    const UserTally::Key key = keyOfName(call.record->user);
    add(key, hashOf(key));
}

void CallerNames::mergeLater(const CallerNames& later) {
    for (const UserTally::Key& key : later.keys) add(key, hashOf(key));
}

std::vector<std::pair<std::string, Tally>> userTallies(const UserTally& users) {
    std::vector<std::pair<std::string, Tally>> out;
    out.reserve(users.entries.size());
    for (const UserTally::Entry& e : users.entries)
        out.emplace_back(std::string(reinterpret_cast<const char*>(e.key.bytes)), e.tally);
    return out;
}
