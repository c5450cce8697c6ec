/*
 * Compares each watched file's kept stamp with a fresh one and gathers the names of those that
 * differ. A name goes in through noteChanged, so a file also seen through its directory's report
 * is still listed once.
 */
#include "platform/change_watch.h"

#include <algorithm>

namespace {

bool sameStamp(const FileStamp& a, const FileStamp& b) {
    if (a.present != b.present) return false;
    // Two absent files match, whatever their other fields hold.
    return !a.present || (a.size == b.size && a.modified == b.modified && a.file == b.file &&
                          a.device == b.device);
}

}  // namespace

bool stampsChanged(ChangeWatch& watch, std::vector<std::string>& changed) {
    bool any = false;
    for (WatchedFile& file : watch.files) {
        FileStamp now = fileStampOnHost(file.path);
        if (sameStamp(now, file.stamp)) continue;
        // Kept at once, so that the same change is not found again at the next look.
        file.stamp = now;
        noteChanged(changed, file.name);
        any = true;
    }
    return any;
}

void noteChanged(std::vector<std::string>& changed, const std::string& name) {
    if (std::find(changed.begin(), changed.end(), name) == changed.end()) changed.push_back(name);
}

const WatchedFile* watchedFileIn(const ChangeWatch& watch, int directoryWatch,
                                 const std::string& leaf) {
    for (const WatchedFile& file : watch.files)
        if (file.directoryWatch == directoryWatch && file.leaf == leaf) return &file;
    return nullptr;
}
