// Power cuts, replayed.  A run of the test build's program records every
// call that changes a file or a directory (TB_RECORD; src/platform/
// file_calls.h).  From that one record the test builds every state a power
// cut could leave at every point of the run: what was synced is kept; of the
// writes to a file since its last sync none, each prefix, or all are kept,
// and the last one kept may be torn at a 512-byte boundary; of the directory
// entries made or removed since the directory's last sync, each prefix.  On
// every such state the real program runs again over the same sessions, and:
//  - the statistics file is absent, empty or sound;
//  - every session that a finished run had stored is in it;
//  - a run over a session that the statistics already hold is refused;
//  - afterwards each session is stored exactly once and nothing else is left
//    in the working directory.
#include "fault_node.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "record/coding.h"
#include "stats/stats_format.h"
#include "support/stats_bytes.h"

namespace {

using tb::Node;

// One recorded call (tests/hooks/platform_hooks_on.cpp).
struct Call {
    std::string kind;
    long pid = 0;
    std::uint64_t file = 0;
    std::uint64_t offset = 0;
    std::string name;
    std::string from;
    std::string bytes;
};

// Names as the run gave them, relative to its working directory.
std::string plainName(std::string name) {
    while (name.rfind("./", 0) == 0) name = name.substr(2);
    return name;
}

std::vector<Call> readRecord(const std::string& path) {
    std::vector<Call> calls;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream fields(line);
        std::string field;
        while (std::getline(fields, field, '\t')) f.push_back(field);
        while (f.size() < 8) f.push_back("");
        Call c;
        c.kind = f[0];
        c.pid = std::atol(f[1].c_str());
        c.file = std::strtoull(f[2].c_str(), nullptr, 10);
        c.offset = std::strtoull(f[3].c_str(), nullptr, 10);
        c.name = plainName(f[5]);
        c.from = plainName(f[6]);
        for (std::size_t i = 0; i + 1 < f[7].size(); i += 2)
            c.bytes += static_cast<char>(std::stoi(f[7].substr(i, 2), nullptr, 16));
        calls.push_back(c);
    }
    return calls;
}

// A change to a file's bytes since its last sync.
struct Change {
    bool resize = false;
    std::uint64_t offset = 0;  // or the new size
    std::string bytes;
};

void applyChange(std::string& content, const Change& change) {
    if (change.resize) {
        content.resize(change.offset, '\0');
        return;
    }
    if (content.size() < change.offset + change.bytes.size())
        content.resize(change.offset + change.bytes.size(), '\0');
    content.replace(change.offset, change.bytes.size(), change.bytes);
}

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

void applyEntry(Names& names, const Entry& e) {
    if (e.kind == "unlink") {
        names.erase(e.name);
    } else {
        if (e.kind == "rename") names.erase(e.from);
        names[e.name] = e.file;
    }
}

// The disk as the recorded run leaves it, call by call.
struct DiskModel {
    std::map<std::uint64_t, FileModel> files;
    Names synced;
    Names now;
    std::vector<Entry> unsynced;

    void step(const Call& c) {
        if (c.kind == "create") {
            files[c.file] = FileModel{};
            if (!c.name.empty()) record({"link", c.name, "", c.file});
        } else if (c.kind == "write" || c.kind == "setsize") {
            Change change{c.kind == "setsize", c.offset, c.bytes};
            FileModel& f = files[c.file];
            applyChange(f.now, change);
            f.unsynced.push_back(change);
        } else if (c.kind == "sync") {
            FileModel& f = files[c.file];
            f.synced = f.now;
            f.unsynced.clear();
        } else if (c.kind == "link" || c.kind == "unlink" || c.kind == "rename") {
            record({c.kind, c.name, c.from, c.file});
        } else if (c.kind == "syncdir") {
            synced = now;
            unsynced.clear();
        }
    }
    void record(const Entry& e) {
        applyEntry(now, e);
        unsynced.push_back(e);
    }

    // What a power cut can leave of file id: each prefix of its unsynced
    // changes, the last write of the prefix also torn at each 512-byte
    // boundary inside it.
    std::vector<std::string> contents(std::uint64_t id) const {
        const FileModel& f = files.at(id);
        std::vector<std::string> out = {f.synced};
        std::string content = f.synced;
        for (const Change& change : f.unsynced) {
            if (!change.resize) {
                std::uint64_t end = change.offset + change.bytes.size();
                for (std::uint64_t tear = (change.offset / 512 + 1) * 512; tear < end; tear += 512) {
                    std::string torn = content;
                    applyChange(torn, Change{false, change.offset, change.bytes.substr(0, tear - change.offset)});
                    out.push_back(torn);
                }
            }
            applyChange(content, change);
            out.push_back(content);
        }
        return out;
    }

    // Every state of the working directory a power cut can leave now.
    std::set<std::map<std::string, std::string>> states() const {
        std::set<std::map<std::string, std::string>> out;
        Names names = synced;
        for (std::size_t kept = 0;; ++kept) {
            // The files under these names, each in every form it can take.
            std::vector<std::map<std::string, std::string>> partial = {{}};
            std::map<std::uint64_t, std::vector<std::string>> forms;
            for (const auto& [name, id] : names) {
                if (!forms.count(id)) forms[id] = files.count(id) ? contents(id) : std::vector<std::string>{""};
                std::vector<std::map<std::string, std::string>> next;
                for (const auto& state : partial)
                    for (const std::string& bytes : forms[id]) {
                        auto more = state;
                        more[name] = bytes;
                        next.push_back(more);
                    }
                partial = next;
            }
            out.insert(partial.begin(), partial.end());
            if (kept == unsynced.size()) break;
            applyEntry(names, unsynced[kept]);
        }
        return out;
    }
};

std::uint64_t identityOf(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return 0;
    return (static_cast<std::uint64_t>(st.st_dev) << 40) ^ static_cast<std::uint64_t>(st.st_ino);
}

// One session of a scenario: node, user (unique), kept out of the ring.
struct Session {
    int node;
    std::string user;
    int minute;
    bool outOfRing = false;
};

struct Scenario {
    const char* what;
    std::vector<Session> earlier;   // stored before the recorded runs
    std::vector<Session> recorded;  // the runs recorded, in this order
    bool together = false;          // the recorded runs start at once
    bool emptyStatsFile = false;    // the sysop made an empty statistics file
    bool named = false;             // new files under temporary names
};

void writeLog(const Node& node, const Session& s) {
    std::vector<std::string> lines = {"*"};
    for (const std::string& line : fault::sessionLines(s.user, s.minute)) lines.push_back(line);
    node.writeCallerLog(s.node, lines);
}

tb::RunOptions optionsFor(const Node& node, const Scenario& sc, const Session& s, const std::string& cwd,
                          const std::vector<std::string>& env = {}) {
    tb::RunOptions o = node.options(s.node, {}, env);
    o.cwd = cwd;
    o.program = TALLYBACK_BIN_TRACED;
    if (sc.named) o.env.push_back("TB_NAMED_TEMPORARIES=1");
    return o;
}

// How many stored calls of the statistics file are user's: ring slots from
// oldest to current (the rings here never wrap).
int inRing(const std::string& file, const std::string& user) {
    StatsHead head = tb::headOf(file);
    if (file.size() != fault::kNewStatsSize || head.header.lastSlot != 1000) return 0;  // holds nothing yet
    int n = 0;
    for (int slot = 0; slot <= head.header.current; ++slot)
        n += tb::slotOf(file, slot).user == user ? 1 : 0;
    return n;
}

int totalCalls(const std::string& file) {
    if (file.size() < kStatsHeadSize) return 0;
    StatsHead head = tb::headOf(file);
    return head.callerTotals.calls + head.prevCallerTotals.calls;
}

// How many times the file holds session s (out of the ring: counted in the
// totals beyond the ring's sessions).
int timesHeld(const std::string& file, const Scenario& sc, const Session& s) {
    if (!s.outOfRing) return inRing(file, s.user);
    int ringCalls = 0;
    for (const auto& list : {sc.earlier, sc.recorded})
        for (const Session& other : list)
            if (!other.outOfRing) ringCalls += inRing(file, other.user);
    return totalCalls(file) - ringCalls;
}

bool zeroHead(const std::string& file) {
    return file.find_first_not_of('\0') >= std::min(file.size(), kStatsHeadSize);
}

struct Tally {
    int cuts = 0;
    int states = 0;
    int refused = 0;       // reruns refused because the session was stored
    int countedAgain = 0;  // reruns that counted a session kept out of the ring again
};

std::string markerName(int node) {
    char name[20];
    std::snprintf(name, sizeof name, "lastlog.%03d", node);
    return name;
}

// The marker's bytes for s: its start date (10-02-24: 240210) and minute.
std::string markerPair(const Session& s) {
    unsigned char bytes[8];
    encodeSigned32(bytes, 240210);
    encodeSigned32(bytes + 4, s.minute);
    return std::string(reinterpret_cast<char*>(bytes), 8);
}

// Checks one power-cut state; runs[i] finished before the cut when
// finished[i].
void checkState(const Node& node, const Scenario& sc, const std::map<std::string, std::string>& state,
                const std::vector<bool>& finished, std::set<std::string> expectedNames, Tally& tally) {
    tb::ScopedTempDir dir;
    for (const auto& [name, bytes] : state) tb::writeFile(dir.file(name), bytes);
    std::string stats = tb::readFile(dir.file(fault::kStatsName));
    bool present = tb::fileExists(dir.file(fault::kStatsName));
    if (present && !stats.empty() && !(sc.emptyStatsFile && zeroHead(stats))) {
        ASSERT_EQ(static_cast<std::size_t>(fault::kNewStatsSize), stats.size()) << "not sound";
        StatsHead head = tb::headOf(stats);
        EXPECT_EQ(1000, head.header.lastSlot);
        EXPECT_EQ(0, head.header.oldest);
        EXPECT_LE(0, head.header.current);
    }
    for (const Session& s : sc.earlier) EXPECT_EQ(1, timesHeld(stats, sc, s)) << s.user << " lost";
    for (std::size_t i = 0; i < sc.recorded.size(); ++i) {
        if (finished[i]) {
            // Done and reported: stored, and the marker on the disk.
            const Session& s = sc.recorded[i];
            EXPECT_EQ(1, timesHeld(stats, sc, s)) << s.user << " lost";
            EXPECT_EQ(markerPair(s), tb::readFile(dir.file(markerName(s.node))).substr(0, 8))
                << s.user << ": the marker was not on the disk";
        }
    }

    std::map<std::string, int> extra;  // sessions that a rerun may count again
    for (const Session& s : sc.recorded) {
        bool held = timesHeld(tb::readFile(dir.file(fault::kStatsName)), sc, s) > 0;
        bool marked = tb::readFile(dir.file(markerName(s.node))).substr(0, 8) == markerPair(s);
        EXPECT_FALSE(marked && !held) << s.user << ": the marker ran ahead of the statistics";
        // Cut between the statistics and the marker: the newest record tells
        // that the session is stored.  A session kept out of the ring leaves
        // no record, so its rerun counts it again: the one thing a power cut
        // in that moment costs.
        bool refused = held && (marked || !s.outOfRing);
        if (held && !refused) ++extra[s.user];
        tb::RunResult again = tb::runProgram(optionsFor(node, sc, s, dir.path));
        EXPECT_EQ(refused ? 4 : 0, again.status) << s.user << (held ? " stored twice" : " not stored") << "\n"
                                                 << again.out;
        tally.refused += refused ? 1 : 0;
        tally.countedAgain += held && !refused ? 1 : 0;
    }
    std::string after = tb::readFile(dir.file(fault::kStatsName));
    int extraCalls = 0;
    for (const auto& list : {sc.earlier, sc.recorded}) {
        for (const Session& s : list) {
            EXPECT_EQ(1 + extra[s.user], timesHeld(after, sc, s)) << s.user;
            extraCalls += extra[s.user];
        }
    }
    EXPECT_EQ(static_cast<int>(sc.earlier.size() + sc.recorded.size()) + extraCalls, totalCalls(after));
    std::vector<std::string> names = tb::namesIn(dir.path);
    EXPECT_EQ(expectedNames, std::set<std::string>(names.begin(), names.end())) << "left behind";
}

void replay(const Scenario& sc, Tally& tally) {
    Node node;
    if (sc.emptyStatsFile) tb::writeFile(node.workFile(fault::kStatsName), "");
    for (const Session& s : sc.earlier) {
        writeLog(node, s);
        ASSERT_EQ(0, node.run(s.node).status);
    }
    std::set<std::string> expectedNames = node.workFiles();
    for (const Session& s : sc.recorded) {
        if (s.outOfRing) tb::writeFile(node.workFile("noshow.1"), s.user + "\r\n");
        expectedNames.insert({markerName(s.node), fault::kStatsName});
        if (!sc.together) continue;
        writeLog(node, s);
    }
    if (sc.recorded[0].outOfRing) expectedNames.insert("noshow.1");

    // The disk before the recorded runs: all of it synced.
    DiskModel disk;
    for (const std::string& name : node.workFiles()) {
        std::uint64_t id = identityOf(node.workFile(name));
        disk.files[id].synced = disk.files[id].now = tb::readFile(node.workFile(name));
        disk.synced[name] = disk.now[name] = id;
    }
    std::string record = node.root.file("record");
    if (sc.together) {
        std::vector<tb::Background> runs;
        for (const Session& s : sc.recorded)
            runs.push_back(tb::startProgram(optionsFor(node, sc, s, node.work, {"TB_RECORD=" + record})));
        for (tb::Background& run : runs) ASSERT_EQ(0, tb::finishProgram(run)) << run.result.out;
    } else {
        for (const Session& s : sc.recorded) {
            writeLog(node, s);
            tb::RunResult r = tb::runProgram(optionsFor(node, sc, s, node.work, {"TB_RECORD=" + record}));
            ASSERT_EQ(0, r.status) << r.out;
        }
    }
    std::vector<Call> calls = readRecord(record);
    ASSERT_FALSE(calls.empty());
    // Each run's last call, the run told by the marker it names.
    std::map<long, std::size_t> lastCall;
    std::map<long, std::string> markerOf;
    std::map<std::uint64_t, std::string> nameOf;  // each file by the names it has had
    for (const auto& [name, id] : disk.now) nameOf[id] = name;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const Call& c = calls[i];
        lastCall[c.pid] = i;
        if (!c.name.empty() && c.kind != "unlink" && c.kind != "syncdir") nameOf[c.file] = c.name;
        const std::string& name = nameOf[c.file];
        if (c.file != 0 && name.rfind("lastlog.", 0) == 0) markerOf[c.pid] = name;
    }
    ASSERT_EQ(sc.recorded.size(), lastCall.size());
    std::vector<std::size_t> endOf(sc.recorded.size(), calls.size());
    for (std::size_t i = 0; i < sc.recorded.size(); ++i) {
        for (const auto& [pid, name] : markerOf)
            if (name == markerName(sc.recorded[i].node)) endOf[i] = lastCall[pid];
        ASSERT_LT(endOf[i], calls.size()) << "no run wrote " << markerName(sc.recorded[i].node);
    }

    std::set<std::map<std::string, std::string>> seen;
    for (std::size_t cut = 0; cut <= calls.size(); ++cut) {
        if (cut > 0) disk.step(calls[cut - 1]);
        ++tally.cuts;
        std::vector<bool> finished(sc.recorded.size());
        for (std::size_t i = 0; i < finished.size(); ++i) finished[i] = endOf[i] < cut;
        for (const auto& state : disk.states()) {
            if (!seen.insert(state).second) continue;
            ++tally.states;
            SCOPED_TRACE("after call " + std::to_string(cut) + " of " + std::to_string(calls.size()));
            checkState(node, sc, state, finished, expectedNames, tally);
            if (::testing::Test::HasFailure()) return;
        }
    }
}

TEST(FaultPowerCutTest, EveryStateAPowerCutCanLeave) {
    const Scenario scenarios[] = {
        {"the first run of a board", {}, {{1, "CALLER 1", 600}}},
        {"an update by a node's first run", {{1, "CALLER 0", 500}}, {{2, "CALLER 1", 600}}},
        {"a marker rewritten", {{1, "CALLER 0", 500}}, {{1, "CALLER 1", 600}}},
        {"a session kept out of the ring", {{1, "CALLER 0", 500}}, {{1, "CALLER 1", 600, true}}},
        {"two nodes one after the other", {}, {{1, "CALLER 1", 600}, {2, "CALLER 2", 610}}},
        {"two nodes creating at once", {}, {{1, "CALLER 1", 600}, {2, "CALLER 2", 610}}, true},
        {"a sysop's empty statistics file", {}, {{1, "CALLER 1", 600}}, false, true},
        {"the first run, new files under temporary names", {}, {{1, "CALLER 1", 600}}, false, false, true},
    };
    for (const Scenario& sc : scenarios) {
        SCOPED_TRACE(sc.what);
        Tally tally;
        replay(sc, tally);
        std::printf("%s: %d cut points, %d distinct states, %d reruns refused as stored, "
                    "%d counted a session out of the ring again\n",
                    sc.what, tally.cuts, tally.states, tally.refused, tally.countedAgain);
        if (HasFailure()) return;
    }
}

}  // namespace
