/*
 * Looks up a view's row in kViewRows and answers from it which option groups the view takes and
 * what messages call it.
 */
#include "viewer/view_catalogue.h"

const ViewRow& viewRow(StatsView view) {
    for (const ViewRow& row : kViewRows)
        if (row.view == view) return row;
    // Reached only by a view that has no row; the fallback is the overview as long as its row
    // stays first.
    return kViewRows[0];
}

bool viewTakes(const ViewRow& row, ViewOptionGroup group) {
    switch (group) {
    case kGroupSelection: return row.lists != ViewLists::Nothing;
    // --online lists no calls, but keeps the hidden users' names out.
    case kGroupHide: return row.lists != ViewLists::Nothing || (row.takes & kGroupHide) != 0;
    case kGroupIncludeMail: return row.lists == ViewLists::Callers;
    case kGroupOutput: return !row.writesOwnFile;
    default: return (row.takes & group) != 0;
    }
}

std::string viewName(StatsView view) {
    const ViewRow& row = viewRow(view);
    return row.option ? std::string("--") + row.option : std::string("the overview");
}
