#include "platform/change_watch.h"

namespace {

bool sameStamp(const FileStamp& a, const FileStamp& b) {
    if (a.present != b.present) return false;
    return !a.present || (a.size == b.size && a.modified == b.modified && a.file == b.file &&
                          a.device == b.device);
}

}  // namespace

bool stampsChanged(ChangeWatch& watch, std::string& changedName) {
    bool changed = false;
    for (WatchedFile& file : watch.files) {
        FileStamp now = fileStampOnHost(file.path);
        if (sameStamp(now, file.stamp)) continue;
        file.stamp = now;
        if (!changed) changedName = file.name;
        changed = true;
    }
    return changed;
}

const WatchedFile* watchedFileIn(const ChangeWatch& watch, int directoryWatch,
                                 const std::string& leaf) {
    for (const WatchedFile& file : watch.files)
        if (file.directoryWatch == directoryWatch && file.leaf == leaf) return &file;
    return nullptr;
}
