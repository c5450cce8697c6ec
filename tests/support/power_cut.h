// The disk as a recorded run leaves it, for the power-cut replay
// (tests/fault_powercut_test.cpp): the calls that the test build's platform
// hooks record (tests/hooks/platform_hooks_on.cpp), and every state of the
// working directory that a power cut could leave after any of them.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tb {

// One recorded call.
struct Call {
    std::string kind;
    long pid = 0;
    std::uint64_t file = 0;
    std::uint64_t offset = 0;
    std::string name;  // relative to the run's working directory
    std::string from;
    std::string bytes;
};

std::vector<Call> readRecord(const std::string& path);

// A change to a file's bytes since its last sync.
struct Change {
    bool resize = false;
    std::uint64_t offset = 0;  // or the new size
    std::string bytes;
};

struct FileModel {
    std::string synced;
    std::string now;
    std::vector<Change> unsynced;
};

// A change to the directory since its last sync.
struct Entry {
    std::string kind;  // link, unlink, rename
    std::string name;
    std::string from;
    std::uint64_t file = 0;
};

using Names = std::map<std::string, std::uint64_t>;

// The disk as the recorded run leaves it, call by call.  A power cut keeps
// what was synced; of a file's unsynced changes none, each prefix or all,
// the next write after a prefix also torn at each 512-byte boundary inside it
// (in one file at a time); of the directory's unsynced entries, each prefix.
struct DiskModel {
    // Where a write may be torn: at every 512-byte boundary inside it, or,
    // to cut the states of a long write down (under Wine each state is a
    // run of its own), at its first and last boundary and every tearEvery
    // bytes between (a multiple of 512).
    std::uint64_t tearEvery = 512;
    std::map<std::uint64_t, FileModel> files;
    Names synced;
    Names now;
    std::vector<Entry> unsynced;

    // Takes the files of directory as they are, all synced.
    void start(const std::string& directory);
    void step(const Call& call);
    // What a power cut can leave of file id now: whole changes kept in
    // order (none, each prefix, all), or, torn, each of those followed by a
    // part of the next write cut at a 512-byte boundary.
    std::vector<std::string> contents(std::uint64_t id, bool torn) const;
    // Every state of the working directory (name -> bytes) a power cut can
    // leave now.
    std::set<std::map<std::string, std::string>> states() const;
};

}  // namespace tb
