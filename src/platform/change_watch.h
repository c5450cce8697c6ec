// Waiting for files to change, for a view drawn again whenever the board's
// files change (tallyback-stats --watch), and for the sysop's keys that end
// the wait.  Nothing here opens, locks or writes a watched file: the host is
// asked to report changes in the files' directories, and each file's size,
// time and identity are looked at from outside.
//
// Both hosts compare those stamps at every wait, so that a change the host
// does not report (a node on another machine writing over a network share,
// a host without change reports) is seen within one wait's time.  What
// each host adds is written beside its code: Linux watches the directories
// with inotify, which sees a file put in place by rename as well as one
// written where it stands; Windows compares the stamps alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What a file looked like when last looked at.
struct FileStamp {
    bool present = false;
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // nanoseconds since 1970 (Windows: in 100-ns units)
    std::uint64_t file = 0;     // st_ino; 0 on Windows
    std::uint64_t device = 0;   // st_dev; 0 on Windows
};

struct WatchedFile {
    std::string name;         // as given (board or host form)
    std::string path;         // its host path
    std::string leaf;         // the last part of path
    int directoryWatch = -1;  // Linux: inotify's number for its directory; -1: none
    FileStamp stamp;
};

struct ChangeWatch {
    std::vector<WatchedFile> files;
    int notify = -1;   // Linux: the inotify descriptor; -1: stamps alone
    int signals = -1;  // POSIX: the descriptor the stop signals are read from; -1: none caught
};

// What a wait ended with.
enum class WatchWake {
    quiet,    // the time passed with no change
    changed,  // a watched file changed; changed names which (each by its name as given)
    resized,  // the terminal changed its size (POSIX: SIGWINCH)
    stopped,  // the sysop asked to end: SIGINT, SIGTERM or SIGHUP; Windows: Ctrl-C, Ctrl-Break
              // or the console closed
};

// From here on the stop signals end no process: each is kept for
// waitForChange to report.  They stay so until the process ends, so that
// a second Ctrl-C cannot cut short the putting back of the terminal.
// False when they cannot be caught (the caller then ends as it would have).
bool catchStopSignals(ChangeWatch& watch);

// Watches the files named (board or host form) in place of those watched
// before: their stamps taken now, their directories reported on where the
// host can.  A file that is missing is watched for its coming.
void watchFiles(ChangeWatch& watch, const std::vector<std::string>& names);

// Waits up to milliseconds for a change to a watched file, a stop or a
// resize.  A stop wins over a change seen in the same wait.  Each watched
// file seen to change is added to changed, once, in the order seen.
WatchWake waitForChange(ChangeWatch& watch, int milliseconds, std::vector<std::string>& changed);

// Lets go of the directories' reports (not the stop signals).
void closeChangeWatch(ChangeWatch& watch);

// Written once for both hosts (change_watch.cpp) over the host's stamp:

// The stamp of the file at a host path; not present when it cannot be looked at.
FileStamp fileStampOnHost(const std::string& path);
// Takes every watched file's stamp again: true when one differs from the
// one kept, each such file then added to changed (noteChanged).
bool stampsChanged(ChangeWatch& watch, std::vector<std::string>& changed);
// Adds name to changed unless it is there.
void noteChanged(std::vector<std::string>& changed, const std::string& name);
// A watched file whose host path is directory + leaf ("" for none).
const WatchedFile* watchedFileIn(const ChangeWatch& watch, int directoryWatch,
                                 const std::string& leaf);
