// What every view is made from: one reading of the file, the calls chosen
// by --since and --until (from the history too, where the board keeps one),
// and the date the view is made on.
#pragma once

#include <ctime>
#include <optional>
#include <string>

#include "history/history_calls.h"
#include "record/civil_date.h"
#include "stats/stats_read.h"
#include "viewer/call_select.h"
#include "viewer/online_nodes.h"

// For the views that count calls without listing them: the history they
// read themselves, straight from its bytes, with the choice of calls that
// input.calls would have been made by.
struct HistoryStream {
    std::string path;
    CallSelection selection;
    CallerFilter filter;
    HistorySeen* seen = nullptr;  // what the reading found: present, held, note
    // The earliest and latest start of every call kept, chosen or not: for
    // the note on a --since before them (found only when --since is given).
    std::optional<CallPeriod> kept;
    // The view's newest calls (newestCalls, --last) are read from the
    // history's end back, and the reading stops as soon as it has them
    // (call_feed.h): the view shows nothing of the history as a whole (how
    // many calls it holds, its damage), or has read it whole before.
    bool fromEnd = false;
};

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
    // Set: the counting views read the history here themselves, and calls
    // holds the ring's chosen calls alone.
    HistoryStream* stream = nullptr;
    // No statistics file yet, only a history (logs imported before the
    // board's first run): file is empty, and there is no ring.
    bool historyAlone = false;
    // --online, and the page or a bulletin with its section: the board's
    // nodes as they were read before the view was made; null otherwise.
    const BoardNow* online = nullptr;
};
