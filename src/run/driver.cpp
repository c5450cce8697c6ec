#include "run/driver.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "callerlog/log_line.h"
#include "callerlog/session_locator.h"
#include "platform/host.h"
#include "record/coding.h"
#include "record/decimal.h"
#include "record/run_state.h"
#include "run/exit_status.h"
#include "run/report.h"
#include "run/settings.h"
#include "screening/noshow.h"
#include "screening/run_marker.h"
#include "stats/stats_update.h"

namespace {

void printStartLine() {
    std::time_t now = currentTime();
    std::tm local{};
    toLocalTime(now, &local);
    std::printf("Tallyback started at %s\n\n", formatStartTime(local).c_str());
}

}  // namespace

int runTallyback() {
    RunState state;
    printStartLine();
    const std::string separator(kLogLineColumns, '*');

    const char* pcbdat = std::getenv("PCBDAT");
    if (!pcbdat) {
        std::printf("Environment variable 'pcbdat' not set\n");
        return ExitNormal;
    }
    const char* pcbnode = std::getenv("PCBNODE");
    if (!pcbnode) {
        std::printf("Environment variable 'pcbnode' not set\n");
        return ExitNormal;
    }
    state.record.node = wrapTo16(decimalValue(pcbnode));

    Settings settings;
    settings.boardConfigPath = pcbdat;
    if (!readBoardConfig(settings, state.record.node)) {
        std::printf("Can't open %s\n", settings.boardConfigPath.c_str());
        return ExitBoardConfig;
    }
    state.creditDivisor = settings.creditDivisor;

    SessionRead session = readSession(state, settings.callerLogName, separator);
    std::fwrite(session.text.data(), 1, session.text.size(), stdout);
    switch (session.result) {
    case SessionResult::Failed:
        return ExitCallerLog;
    case SessionResult::IllegalLogin:
        return ExitIllegalLogin;
    case SessionResult::Read:
        break;
    }

    // Screening: the no-show lists, then the run marker (checked here, written
    // once the statistics hold the session).
    findNoShowList(state);
    if (state.noShowIndex == 0) return ExitNormal;
    if (state.noShowIndex == 1)
        state.skipRing = 1;
    else
        state.record.noShow = state.noShowIndex;
    RunMarker marker;
    if (checkRunMarker(state, marker) == MarkerCheck::AlreadyProcessed) return ExitAlreadyProcessed;

    // Statistics: a failed probe ends the run without the report; a session
    // that was not stored is still reported, and the run ends with status 6.
    StatsOutcome stats = updateStatistics(state.record, state.skipRing != 0);
    if (stats == StatsOutcome::ProbeFailed) return ExitFileSystemQuery;
    if (stats == StatsOutcome::Stored) writeRunMarker(state, marker);
    printReport(state.record);
    return stats == StatsOutcome::Stored ? ExitNormal : ExitStatsNotStored;
}
