// The run marker: lastlog.NNN in the working directory, one per node, holding
// the start date and start time of the last session this node stored
// (doc/run-marker.md).  A run over that same session again stops before it
// reaches the statistics file.
//
// The marker is checked and written in two steps:
//  - checkRunMarker, before the statistics file is touched, only reads.  It
//    opens an existing marker exclusively (OPEN_ACTION_OPEN_IF_EXISTS |
//    OPEN_ACTION_FAIL_IF_NEW, OPEN_SHARE_DENYREADWRITE | OPEN_ACCESS_READWRITE)
//    and never creates one.
//  - writeRunMarker creates or rewrites it (OPEN_ACTION_CREATE_IF_NEW |
//    OPEN_ACTION_OPEN_IF_EXISTS, same mode): for a session stored in the
//    ring once the statistics update has stored it; for a session kept out
//    of the ring before the update, since such a session leaves no record
//    by which a rerun could tell that it was counted.  A power cut between
//    the two then leaves it uncounted rather than counted twice.
// So a run whose statistics were not stored (the file-system query failed, or
// the statistics file stayed held by other nodes) leaves the marker byte for
// byte as it was, or absent (restoreRunMarker puts back one written first),
// and the next run over the same session stores it.
//
// The marker is not held between the two steps: two runs for the same node
// over the same session at the same moment may both store it, as two runs
// that met at a single open of the marker (the second refused and going on
// unchecked) could.
//
// Only the first 8 bytes are read or written; a longer marker keeps the rest,
// and the file is never shortened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "record/run_state.h"
#include "record/step_answer.h"

constexpr std::size_t kRunMarkerSize = 8;

namespace RunMarkerOffset {
constexpr std::size_t storedDate = 0;
constexpr std::size_t storedTime = 4;
}  // namespace RunMarkerOffset

struct MarkerPair {
    std::int32_t storedDate = 0;  // startDate of the marked session
    std::int32_t storedTime = 0;  // startTime of the marked session
};

void encodeRunMarker(const MarkerPair& pair, unsigned char out[kRunMarkerSize]);
MarkerPair decodeRunMarker(const unsigned char in[kRunMarkerSize]);

// What the check found out, for the later write.
struct RunMarker {
    char name[20] = {};  // "lastlog.%03d" of the node; -5 gives lastlog.-05
    // The check read the marker, or found none, and it does not name this
    // session; false when the marker was refused, and this run leaves it alone.
    bool checked = false;
    bool existed = false;  // the check found a marker, whose first bytes were:
    unsigned char found[kRunMarkerSize] = {};
    std::size_t foundCount = 0;
};

// Fills name with "lastlog.%03d" of node.
void runMarkerName(std::int16_t node, char (&name)[20]);

enum class MarkerCheck { GoOn, AlreadyProcessed };

// Compares the marker of state.record.node with state.record.startDate and
// startTime, filling marker for the write.  AlreadyProcessed only when an
// existing marker's first 8 bytes hold exactly that pair, the marker closed
// by then, with the text "Log already exists, stopped\n".  Otherwise GoOn,
// with no text:
//  - no marker: marker.checked, the write step creates it;
//  - a marker of another session or shorter than 8 bytes: marker.checked;
//  - a marker that cannot be opened (held by another run, a directory, no
//    access): the check is skipped and marker.checked is false, so this run
//    leaves it alone.
StepAnswer<MarkerCheck> checkRunMarker(const RunState& state, RunMarker& marker);

enum class MarkerWrite {
    Written,    // the pair is on the disk under the marker's name
    LeftAlone,  // the check could not open the marker: nothing done
    Failed,     // the text says why
};

// Writes state.record's startDate and startTime over the first 8 bytes of the
// marker and syncs them, creating it when missing: a new marker appears under
// its name only holding the pair, with its directory synced.  LeftAlone when
// the check could not open the marker.  Otherwise Written only once the pair
// is on the disk under the marker's name; Failed with the text "Can't write
// lastlog.NNN: <why>\n" when it is not.
StepAnswer<MarkerWrite> writeRunMarker(const RunState& state, const RunMarker& marker);

// Puts back what the check found, after a marker written ahead of the
// statistics that were then not stored: the first bytes as they were, or no
// marker where there was none.  Best effort.
void restoreRunMarker(const RunMarker& marker);
