#include "screening/run_marker.h"

#include <cstdio>

#include <cstring>

#include "platform/dos.h"
#include "platform/return_text.h"
#include "util/coding.h"

namespace {

constexpr ULONG kMarkerMode = OPEN_SHARE_DENYREADWRITE | OPEN_ACCESS_READWRITE;

// Reads up to the first 8 bytes; the count delivered.
ULONG readMarker(HFILE file, unsigned char (&bytes)[kRunMarkerSize]) {
    ULONG total = 0;
    while (total < kRunMarkerSize) {
        ULONG actual = 0;
        if (DosRead(file, bytes + total, kRunMarkerSize - total, &actual) != NO_ERROR ||
            actual == 0)
            break;
        total += actual;
    }
    return total;
}

}  // namespace

void encodeRunMarker(const MarkerPair& pair, unsigned char out[kRunMarkerSize]) {
    encodeSigned32(out + RunMarkerOffset::storedDate, pair.storedDate);
    encodeSigned32(out + RunMarkerOffset::storedTime, pair.storedTime);
}

MarkerPair decodeRunMarker(const unsigned char in[kRunMarkerSize]) {
    MarkerPair pair;
    pair.storedDate = decodeSigned32(in + RunMarkerOffset::storedDate);
    pair.storedTime = decodeSigned32(in + RunMarkerOffset::storedTime);
    return pair;
}

void runMarkerName(std::int16_t node, char (&name)[20]) {
    std::snprintf(name, sizeof name, "lastlog.%03d", static_cast<int>(node));
}

StepAnswer<MarkerCheck> checkRunMarker(const RunState& state, RunMarker& marker) {
    runMarkerName(state.record.node, marker.name);
    marker.checked = false;

    HFILE file = 0;
    ULONG action = 0;
    APIRET rc = DosOpen(marker.name, &file, &action, 0, FILE_NORMAL,
                        OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS, kMarkerMode, nullptr);
    if (rc != NO_ERROR) {
        // Missing: the first run on this node; the write step makes it.
        // Anything else (held by another run, no access, a directory) is left
        // alone by this run.
        marker.checked = rc == ERROR_FILE_NOT_FOUND;
        return {MarkerCheck::GoOn, {}};
    }

    unsigned char bytes[kRunMarkerSize] = {};
    ULONG count = readMarker(file, bytes);
    DosClose(file);
    marker.existed = true;
    std::memcpy(marker.found, bytes, sizeof bytes);
    marker.foundCount = count;
    MarkerPair stored = decodeRunMarker(bytes);
    if (count == kRunMarkerSize && stored.storedDate == state.record.startDate &&
        stored.storedTime == state.record.startTime) {
        return {MarkerCheck::AlreadyProcessed, "Log already exists, stopped\n"};
    }
    marker.checked = true;
    return {MarkerCheck::GoOn, {}};
}

StepAnswer<MarkerWrite> writeRunMarker(const RunState& state, const RunMarker& marker) {
    if (!marker.checked) return {MarkerWrite::LeftAlone, {}};
    unsigned char bytes[kRunMarkerSize];
    encodeRunMarker({state.record.startDate, state.record.startTime}, bytes);
    APIRET rc = NO_ERROR;
    // Twice at most: a marker made here that another run for this node put
    // in place first is dropped, and theirs is written over.
    for (int tries = 0; tries < 2; ++tries) {
        HFILE file = 0;
        ULONG action = 0;
        rc = DosOpen(marker.name, &file, &action, 0, FILE_NORMAL,
                     OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS, kMarkerMode, nullptr);
        if (rc != NO_ERROR) break;
        // Synced before the run reports the session stored: a marker lost to
        // a power cut would let the same session be counted again.
        // A new marker gets its name only once it holds the pair.
        ULONG position = 0;
        ULONG actual = 0;
        rc = DosSetFilePtr(file, 0, FILE_BEGIN, &position);
        if (rc == NO_ERROR) rc = DosWrite(file, bytes, kRunMarkerSize, &actual);
        if (rc == NO_ERROR && actual != kRunMarkerSize) rc = ERROR_DISK_FULL;
        if (rc == NO_ERROR) rc = DosResetBuffer(file);
        if (rc == NO_ERROR && action == FILE_CREATED) rc = DosPutInPlace(file);
        APIRET closed = DosClose(file);
        if (rc == NO_ERROR) rc = closed;
        if (rc != ERROR_FILE_EXISTS) break;
    }
    if (rc == NO_ERROR) return {MarkerWrite::Written, {}};
    return {MarkerWrite::Failed,
            std::string("Can't write ") + marker.name + ": " + returnCodeWords(rc) + "\n"};
}

void restoreRunMarker(const RunMarker& marker) {
    if (!marker.checked) return;
    if (!marker.existed) {
        DosDelete(marker.name);
        return;
    }
    HFILE file = 0;
    ULONG action = 0;
    if (DosOpen(marker.name, &file, &action, 0, FILE_NORMAL,
                OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS, kMarkerMode,
                nullptr) != NO_ERROR)
        return;
    ULONG actual = 0;
    DosSetFilePtr(file, 0, FILE_BEGIN, &actual);
    DosWrite(file, marker.found, static_cast<ULONG>(marker.foundCount), &actual);
    if (marker.foundCount < kRunMarkerSize)
        DosSetFileSize(file, static_cast<ULONG>(marker.foundCount));
    DosResetBuffer(file);
    DosClose(file);
}
