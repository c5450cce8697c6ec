#include "run/driver.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "callerlog/session_locator.h"
#include "platform/host.h"
#include "record/decimal.h"
#include "record/run_state.h"
#include "run/exit_status.h"
#include "run/report.h"
#include "run/settings.h"
#include "screening/noshow.h"
#include "screening/run_marker.h"
#include "stats/stats_probe.h"
#include "stats/stats_update.h"
#include "util/coding.h"

namespace {

// The driver prints what each step gives back, in the order of the run.
void show(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

std::string startLine() {
    std::time_t now = currentTime();
    std::tm local{};
    toLocalTime(now, &local);
    return "Tallyback started at " + formatStartTime(local) + "\n\n";
}

}  // namespace

int runTallyback() {
    RunState state;
    show(startLine());

    const char* pcbdat = std::getenv("PCBDAT");
    if (!pcbdat) {
        show("Environment variable 'pcbdat' not set\n");
        return ExitNormal;
    }
    const char* pcbnode = std::getenv("PCBNODE");
    if (!pcbnode) {
        show("Environment variable 'pcbnode' not set\n");
        return ExitNormal;
    }
    state.record.node = wrapTo16(decimalValue(pcbnode));

    Settings settings;
    settings.boardConfigPath = pcbdat;
    if (!readBoardConfig(settings, state.record.node)) {
        show("Can't open " + settings.boardConfigPath + "\n");
        return ExitBoardConfig;
    }
    state.creditDivisor = settings.creditDivisor;

    SessionRead session = readSession(state, settings.callerLogName);
    show(session.text);
    switch (session.outcome) {
    case SessionResult::Failed: return ExitCallerLog;
    case SessionResult::IllegalLogin: return ExitIllegalLogin;
    case SessionResult::Read: break;
    }

    // Screening: the no-show lists, then the run marker (checked here, written
    // once the statistics hold the session).
    StepAnswer<std::uint8_t> listed = findNoShowList(state);
    show(listed.text);
    state.noShowIndex = listed.outcome;
    if (state.noShowIndex == 0) return ExitNormal;
    if (state.noShowIndex == 1)
        state.skipRing = true;
    else
        state.record.noShow = state.noShowIndex;
    RunMarker marker;
    StepAnswer<MarkerCheck> check = checkRunMarker(state, marker);
    show(check.text);
    if (check.outcome == MarkerCheck::AlreadyProcessed) return ExitAlreadyProcessed;

    // Statistics: a failed probe ends the run without the report; a session
    // that was not stored is still reported, and the run ends with status 6.
    // The probe's text ends with a warning for locks that may stay on this
    // machine: said, and the run goes on.
    StepAnswer<StatsFileProbe> probe = probeForRun();
    show(probe.text);
    if (!probe.outcome.queried) return ExitFileSystemQuery;
    const char* statsName = probe.outcome.name;
    std::string notStored = statsClockText(statsName);
    // A session kept out of the ring leaves no record a rerun could find, so
    // its marker goes first: a power cut between the two then leaves it
    // uncounted, never counted twice.
    const bool markedFirst = state.skipRing;
    if (notStored.empty() && markedFirst) {
        StepAnswer<MarkerWrite> first = writeRunMarker(state, marker);
        notStored = first.text;
        // A failed write may have left the pair in the marker, unsynced.
        if (first.outcome == MarkerWrite::Failed) restoreRunMarker(marker);
    }
    if (!notStored.empty()) {
        show(notStored);
        show(reportText(state.record));
        return ExitStatsNotStored;
    }
    // Stored: the marker after it, synced, before the report says so.  Found
    // stored by a run whose marker a power cut took: the marker is mended.
    StatsUpdate stats = updateStatistics(statsName, state.record, state.skipRing, marker.checked);
    show(stats.text);
    bool stored = stats.outcome == StatsOutcome::Stored;
    if (markedFirst && stats.outcome == StatsOutcome::NotStored) restoreRunMarker(marker);
    bool marked = markedFirst;
    if (!markedFirst && (stored || stats.outcome == StatsOutcome::AlreadyStored)) {
        StepAnswer<MarkerWrite> after = writeRunMarker(state, marker);
        show(after.text);
        marked = after.outcome != MarkerWrite::Failed;
    }
    if (stats.outcome == StatsOutcome::AlreadyStored)
        return marked ? ExitAlreadyProcessed : ExitStatsNotStored;
    show(reportText(state.record));
    // Status 0 only with the session stored and its marker on the disk.
    return stored && marked ? ExitNormal : ExitStatsNotStored;
}
