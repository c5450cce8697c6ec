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
//  - afterwards each session is stored exactly once (a session kept out of
//    the ring at most once) and nothing else is left in the working
//    directory.
// Both hosts' layers record the same calls, so the replay is the same under
// Wine, over a few of the scenarios (each state is a run of its own there).
#include "fault_node.h"

#include <utime.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>

#include "stats/stats_check.h"
#include "stats/stats_format.h"
#include "support/power_cut.h"
#include "support/stats_bytes.h"
#include "util/coding.h"

namespace {

using tb::Call;
using tb::DiskModel;
using tb::Node;

// One session of a scenario: node, user (unique), kept out of the ring; a
// mail session, whose bytes are the size of the file it received.
struct Session {
    int node;
    std::string user;
    int minute;
    bool outOfRing = false;
    bool mail = false;
};

struct Scenario {
    const char* what;
    std::vector<Session> earlier;   // stored before the recorded runs
    std::vector<Session> recorded;  // the runs recorded, in this order
    bool together = false;          // the recorded runs start at once
    bool emptyStatsFile = false;    // the sysop made an empty statistics file
    int named = 0;                  // new files under temporary names (1), or made in place (2)
    // The ring full before the recorded runs, its newest 1000 calls (all but
    // the one the next update writes over) another node's.
    bool fullRingOfOthers = false;
    // The files mail sessions received are gone by the reruns (a mail
    // tosser took them), so the reruns' records differ from the stored ones.
    bool receivedRemoved = false;
};

constexpr int kRingSlots = 1001;

std::string clock(int minute) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", minute / 60 % 24, minute % 60);
    return text;
}

// Where the mail sessions' received files lie: drive C of the runs.
std::string driveOf(const Node& node) { return node.root.file("drive"); }

void writeLog(const Node& node, const Session& s) {
    std::vector<std::string> lines = {"*"};
    if (s.mail) {
        // Received: C:\IN\<minute>.ZIP, of 1000 bytes and the minute.
        std::string file = std::to_string(s.minute) + ".ZIP";
        std::filesystem::create_directories(driveOf(node) + "/IN");
        tb::writeFile(driveOf(node) + "/IN/" + file, std::string(1000 + s.minute, 'm'));
        lines.insert(lines.end(),
                     {"10-02-24 (" + clock(s.minute) + ")  Beginning incoming mail transfer.",
                      clock(s.minute) + "      Connected to " + s.user,
                      clock(s.minute) + "      C:\\IN\\" + file + " received.",
                      "10-02-24 (" + clock(s.minute + 1) + ") Carrier Lost", "*"});
    } else {
        for (const std::string& line : fault::sessionLines(s.user, s.minute)) lines.push_back(line);
    }
    node.writeCallerLog(s.node, lines);
}

tb::RunOptions optionsFor(const Node& node, const Scenario& sc, const Session& s,
                          const std::string& cwd, const std::vector<std::string>& env = {}) {
    tb::RunOptions o = node.options(s.node, {}, env);
    // Only for mail: under Wine the node itself lies on drive C.
    bool mail = false;
    for (const auto& list : {sc.earlier, sc.recorded})
        for (const Session& each : list) mail = mail || each.mail;
    if (mail) o.env.push_back("TALLYBACK_DRIVE_C=" + driveOf(node));
    o.cwd = cwd;
    o.program = TALLYBACK_BIN_TRACED;
    if (sc.named != 0) o.env.push_back("TB_NAMED_TEMPORARIES=" + std::to_string(sc.named));
    return o;
}

// How many stored calls of the statistics file are user's: ring slots from
// oldest to current, counted cyclically.  Not the slot after current in a
// full ring: an update writes its record there before its head counts it.
int inRing(const std::string& file, const std::string& user) {
    StatsHead head = tb::headOf(file);
    if (file.size() != fault::kNewStatsSize || head.header.lastSlot != 1000)
        return 0;  // holds nothing yet
    int stored = (head.header.current - head.header.oldest + kRingSlots) % kRingSlots + 1;
    int n = 0;
    for (int back = 0; back < std::min(stored, kRingSlots - 1); ++back)
        n += tb::slotOf(file, (head.header.current - back + kRingSlots) % kRingSlots).user == user;
    return n;
}

int totalCalls(const std::string& file) {
    if (file.size() < kStatsHeadSize) return 0;
    StatsHead head = tb::headOf(file);
    return head.callerTotals.calls + head.prevCallerTotals.calls + head.mailTotals.calls +
           head.prevMailTotals.calls;
}

// How many times the file holds session s (out of the ring: counted in the
// totals beyond the ring's sessions).
int timesHeld(const std::string& file, const Scenario& sc, const Session& s) {
    if (!s.outOfRing) return inRing(file, s.user);
    int ringCalls = sc.fullRingOfOthers ? kRingSlots : 0;  // the other node's, all counted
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
    int refused = 0;        // reruns refused because the session was stored
    int leftUncounted = 0;  // sessions out of the ring that a cut left uncounted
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
void checkState(const Node& node, const Scenario& sc,
                const std::map<std::string, std::string>& state, const std::vector<bool>& finished,
                std::set<std::string> expectedNames, Tally& tally) {
    tb::ScopedTempDir dir;
    for (const auto& [name, bytes] : state) {
        tb::writeFile(dir.file(name), bytes);
        // The rerun comes later: a temporary left by the cut is old by then.
        struct utimbuf times;
        times.actime = times.modtime = time(nullptr) - 7200;
        if (name[0] == '.') utime(dir.file(name).c_str(), &times);
    }
    std::string stats = tb::readFile(dir.file(fault::kStatsName));
    bool present = tb::fileExists(dir.file(fault::kStatsName));
    if (present) {
        // Absent, empty or sound by the one rule both programs apply.
        std::size_t judged = std::min(stats.size(), kStatsHeadSize);
        const auto* bytes = reinterpret_cast<const unsigned char*>(stats.data());
        if (statsVerdictNeedsWholeFile(bytes, judged, stats.size())) judged = stats.size();
        StatsVerdict verdict = checkStatsFile(bytes, judged, stats.size());
        EXPECT_NE(StatsState::Damaged, verdict.state)
            << (verdict.problems.empty() ? "" : verdict.problems[0]);
    }
    // A file filled in place holds nothing until its head is there.
    bool mayHoldNothing = sc.emptyStatsFile || sc.named == 2;
    if (present && !stats.empty() && !(mayHoldNothing && zeroHead(stats))) {
        ASSERT_EQ(static_cast<std::size_t>(fault::kNewStatsSize), stats.size()) << "not sound";
        StatsHead head = tb::headOf(stats);
        EXPECT_EQ(1000, head.header.lastSlot);
        if (!sc.fullRingOfOthers) {
            EXPECT_EQ(0, head.header.oldest);
        }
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

    std::map<std::string, int> lost;  // sessions a cut left uncounted
    for (const Session& s : sc.recorded) {
        bool held = timesHeld(tb::readFile(dir.file(fault::kStatsName)), sc, s) > 0;
        bool marked = tb::readFile(dir.file(markerName(s.node))).substr(0, 8) == markerPair(s);
        // A session in the ring: its statistics first, then its marker; a cut
        // in between leaves a record that tells the rerun it is stored.  A
        // session kept out of the ring leaves no record: its marker first, so
        // a cut in between leaves it uncounted, never counted twice.
        if (s.outOfRing)
            EXPECT_FALSE(held && !marked) << s.user << ": the statistics ran ahead of the marker";
        else
            EXPECT_FALSE(marked && !held) << s.user << ": the marker ran ahead of the statistics";
        bool refused = s.outOfRing ? marked : held;
        if (refused && !held) ++lost[s.user];
        tb::RunResult again = tb::runProgram(optionsFor(node, sc, s, dir.path));
        EXPECT_EQ(refused ? 4 : 0, again.status)
            << s.user << (held ? " stored twice" : " not stored") << "\n"
            << again.out;
        tally.refused += refused ? 1 : 0;
        tally.leftUncounted += refused && !held ? 1 : 0;
    }
    std::string after = tb::readFile(dir.file(fault::kStatsName));
    int lostCalls = 0;
    for (const auto& list : {sc.earlier, sc.recorded}) {
        for (const Session& s : list) {
            EXPECT_EQ(1 - lost[s.user], timesHeld(after, sc, s)) << s.user;
            lostCalls += lost[s.user];
        }
    }
    const int others = sc.fullRingOfOthers ? kRingSlots : 0;
    EXPECT_EQ(others + static_cast<int>(sc.earlier.size() + sc.recorded.size()) - lostCalls,
              totalCalls(after));
    // No session counted, and none before: no statistics file either.
    if (lostCalls == static_cast<int>(sc.earlier.size() + sc.recorded.size()) &&
        !sc.emptyStatsFile && !sc.fullRingOfOthers)
        expectedNames.erase(fault::kStatsName);
    std::vector<std::string> names = tb::namesIn(dir.path);
    std::set<std::string> left(names.begin(), names.end());
    // Two nodes making the file at once, one cut before its temporary had a
    // name: the other's file has the name, so no run makes that file again,
    // and only a creation of the file clears its own temporaries.  Such a
    // leftover stays, for the sysop; nothing reads it.
    if (sc.together && sc.named == 1 && left.count(fault::kStatsName) != 0)
        std::erase_if(left, [](const std::string& name) {
            return name.rfind(std::string(".") + fault::kStatsName + ".tb", 0) == 0;
        });
#ifdef _WIN32
    // Windows gives a finished temporary its name as a second link and drops
    // the temporary name at the close, which no sync follows: a cut in
    // between leaves both names of the one file, and the temporary stays, as
    // above, since its file is never made again.
    std::erase_if(left, [&left](const std::string& name) {
        std::size_t tb = name.rfind(".tb");
        return name[0] == '.' && tb != std::string::npos && left.count(name.substr(1, tb - 1)) != 0;
    });
#endif
    EXPECT_EQ(expectedNames, left) << "left behind";
}

// A full ring of node 9's calls, current at 500: the look-back for node 1
// crosses slot 0 and never meets one of node 1's.
void fillRingWithOthers(const Node& node) {
    writeLog(node, {9, "OTHER", 1});
    ASSERT_EQ(0, node.run(9).status);
    std::string file = node.read(fault::kStatsName);
    StatsHead head = tb::headOf(file);
    CallRecord other = tb::slotOf(file, 0);
    head.header.current = 500;
    head.header.oldest = 501;
    head.callerTotals.calls = kRingSlots;
    encodeStatsHead(head, reinterpret_cast<unsigned char*>(file.data()));
    for (int slot = 0; slot < kRingSlots; ++slot) {
        other.startTime = slot;
        std::snprintf(other.user, sizeof other.user, "OTHER %d", slot);
        encodeCallRecord(other,
                         reinterpret_cast<unsigned char*>(file.data()) + ringSlotOffset(slot));
    }
    tb::writeFile(node.workFile(fault::kStatsName), file);
}

void replay(const Scenario& sc, Tally& tally) {
    Node node;
    if (sc.emptyStatsFile) tb::writeFile(node.workFile(fault::kStatsName), "");
    if (sc.fullRingOfOthers) fillRingWithOthers(node);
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
#ifdef _WIN32
    // Windows makes a new file under a name, so a power cut can show every
    // tear of its first write; a tear in each 16 KB stands for them there.
    disk.tearEvery = 16384;
#endif
    disk.start(node.work);

    std::string record = node.root.file("record");
    if (sc.together) {
        std::vector<fault::Started> runs;
        for (const Session& s : sc.recorded)
            runs.push_back(
                fault::start(optionsFor(node, sc, s, node.work, {"TB_RECORD=" + record})));
        for (fault::Started& run : runs) {
            std::string out;
            ASSERT_EQ(0, fault::finished(run, &out)) << out;
        }
    } else {
        for (const Session& s : sc.recorded) {
            writeLog(node, s);
            tb::RunResult r =
                tb::runProgram(optionsFor(node, sc, s, node.work, {"TB_RECORD=" + record}));
            ASSERT_EQ(0, r.status) << r.out;
        }
    }
    std::vector<Call> calls = tb::readRecord(record);
    ASSERT_FALSE(calls.empty());
    if (sc.receivedRemoved) std::filesystem::remove_all(driveOf(node) + "/IN");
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
            SCOPED_TRACE("after call " + std::to_string(cut) + " of " +
                         std::to_string(calls.size()));
            checkState(node, sc, state, finished, expectedNames, tally);
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// The state a power cut between the statistics and the marker leaves, made
// by hand: the next run finds the session as the node's newest record, says
// so, writes nothing to the statistics and mends the marker.  Also when the
// sysop named the user in a list meanwhile, so that the rerun's record is
// not the stored one byte for byte, or keeps it out of the ring.
TEST(FaultPowerCutTest, MarkerLostAfterTheStatisticsIsMended) {
    const struct {
        const char* what;
        std::string marker;          // node 1's marker after the cut; "-" for none
        bool otherNodeAfter;         // node 2 stored a session after node 1's
        const char* list = nullptr;  // the list that names the user by the rerun
    } cases[] = {
        {"a new marker lost", "-", false},
        {"a rewrite lost", markerPair({1, "CALLER 0", 500}), false},
        {"a rewrite lost, another node stored since", markerPair({1, "CALLER 0", 500}), true},
        {"a new marker lost, the user named in list 3 since", "-", false, "noshow.3"},
        {"a rewrite lost, the user named in list 1 since", markerPair({1, "CALLER 0", 500}), true,
         "noshow.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Node node;
        Session mine{1, "CALLER 1", 600};
        writeLog(node, mine);
        ASSERT_EQ(0, node.run(1).status);
        if (c.otherNodeAfter) {
            writeLog(node, {2, "CALLER 2", 610});
            ASSERT_EQ(0, node.run(2).status);
        }
        if (c.marker == "-")
            std::remove(node.workFile("lastlog.001").c_str());
        else
            tb::writeFile(node.workFile("lastlog.001"), c.marker);
        std::string stats = node.read(fault::kStatsName);
        if (c.list != nullptr) tb::writeFile(node.workFile(c.list), "CALLER 1\r\n");

        tb::RunResult again = node.run(1);
        EXPECT_EQ(4, again.status) << again.out;
        EXPECT_NE(std::string::npos,
                  again.out.find("Callerlog Name: callerlg.dat\nLog already exists, stopped\n"))
            << again.out;
        EXPECT_EQ(std::string::npos, again.out.find("User: ")) << "no report";
        EXPECT_EQ(stats, node.read(fault::kStatsName)) << "the statistics were written";
        EXPECT_EQ(markerPair(mine), node.read("lastlog.001"));
        // The marker stops the run after that, as ever.
        tb::RunResult third = node.run(1);
        EXPECT_EQ(4, third.status);
        EXPECT_EQ(std::string::npos, third.out.find("Callerlog Name")) << third.out;
    }
}

TEST(FaultPowerCutTest, EveryStateAPowerCutCanLeave) {
    const Scenario scenarios[] = {
        {"the first run of a board", {}, {{1, "CALLER 1", 600}}},
        {"an update by a node's first run", {{1, "CALLER 0", 500}}, {{2, "CALLER 1", 600}}},
        {"a marker rewritten", {{1, "CALLER 0", 500}}, {{1, "CALLER 1", 600}}},
        {"a session kept out of the ring", {{1, "CALLER 0", 500}}, {{1, "CALLER 1", 600, true}}},
        {"a session kept out of the ring making the file", {}, {{1, "CALLER 1", 600, true}}},
        {.what = "a full ring whose newest 1000 calls are another node's",
         .earlier = {},
         .recorded = {{1, "CALLER 1", 600}},
         .fullRingOfOthers = true},
        {.what = "a full ring, a session kept out of it",
         .earlier = {},
         .recorded = {{1, "CALLER 1", 600, true}},
         .fullRingOfOthers = true},
        {.what = "a mail session rerun after its received file was removed",
         .earlier = {{1, "CALLER 0", 500}},
         .recorded = {{1, "FIDO HUB", 600, false, true}},
         .receivedRemoved = true},
        {"two nodes one after the other", {}, {{1, "CALLER 1", 600}, {2, "CALLER 2", 610}}},
        {"two nodes creating at once", {}, {{1, "CALLER 1", 600}, {2, "CALLER 2", 610}}, true},
        {"a sysop's empty statistics file", {}, {{1, "CALLER 1", 600}}, false, true},
        {"the first run, new files under temporary names",
         {},
         {{1, "CALLER 1", 600}},
         false,
         false,
         1},
        {"the first run, new files made under their names",
         {},
         {{1, "CALLER 1", 600}},
         false,
         false,
         2},
    };
#ifdef _WIN32
    // Under Wine: a new file, an update, a marker rewritten, a session kept
    // out of the ring, and two nodes at once; the ways of making files that
    // TB_NAMED_TEMPORARIES picks are POSIX's (Windows has the one), and the
    // ring and mail cases differ from these in the statistics alone.
    std::vector<Scenario> all;
    for (const Scenario& sc : scenarios)
        if (sc.named == 0 && !sc.fullRingOfOthers && !sc.receivedRemoved && !sc.emptyStatsFile &&
            std::string(sc.what) != "a session kept out of the ring making the file")
            all.push_back(sc);
#else
    std::vector<Scenario> all(std::begin(scenarios), std::end(scenarios));
#endif
    // Some 1,600 states each, two minutes: only on request
    // (bench/kill_stress.sh).
    if (std::getenv("TB_REPLAY_ALL") != nullptr) {
        all.push_back({"two nodes creating at once, made under their names",
                       {},
                       {{1, "CALLER 1", 600}, {2, "CALLER 2", 610}},
                       true,
                       false,
                       2});
        all.push_back({"two nodes creating at once, temporary names",
                       {},
                       {{1, "CALLER 1", 600}, {2, "CALLER 2", 610}},
                       true,
                       false,
                       1});
    }
    for (const Scenario& sc : all) {
        SCOPED_TRACE(sc.what);
        Tally tally;
        replay(sc, tally);
        std::printf(
            "%s: %d cut points, %d distinct states, %d reruns refused as stored, "
            "%d left a session out of the ring uncounted\n",
            sc.what, tally.cuts, tally.states, tally.refused, tally.leftUncounted);
        if (HasFailure()) return;
    }
}

}  // namespace
