// What every view is made from: one reading of the file, the calls chosen
// by --since and --until (from the history too, where the board keeps one),
// and the date the view is made on.
#pragma once

#include <ctime>

#include "stats/stats_read.h"
#include "viewer/call_select.h"
#include "viewer/civil_date.h"
#include "viewer/history_calls.h"

struct ViewInput {
    const StatsFile& file;
    CallList calls;        // within --since and --until, oldest first
    int last = 0;          // --last N, 0 when not given: what the counts are over
    int listed = 0;        // how many of the newest calls a list shows: --last, or the view's own
    CivilDate today;       // local date when the view is made
    std::time_t madeAt{};  // and the time, read once
    bool rawText = false;  // --raw: CSV keeps caller-typed control bytes
    // The history read beside the file; null or not present: the ring only.
    const HistorySeen* history = nullptr;
};
