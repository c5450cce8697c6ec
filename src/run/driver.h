// One run of Tallyback, in its fixed order: start-up line, settings, the
// session from the caller log, the no-show lists, the run marker, the
// statistics file, the report.
#pragma once

// Carries out the whole run on standard output and gives the exit status
// (run/exit_status.h).
int runTallyback();
