// Paths in the board's own form, resolved on the host.
//
// The board configuration file and the mail software write paths as the
// bulletin-board system knows them (C:\PCB\CALLER, C:\MAIL\IN\0000ABCD.ZIP).
// Every call of the platform layer that takes a name passes it through
// hostPath(), so nothing above this layer needs to know.
#pragma once

#include <string>
#include <string_view>

// The host path for a name in the board's form or the host's form.
//  - A host-form name (no drive letter and colon, no '\') is used as it stands.
//  - A board-form name has every '\' turned into '/'; "X:" is replaced by the
//    directory that stands for drive X (TALLYBACK_DRIVE_X when set, else "/");
//    "C:NAME" counts as "C:\NAME"; a leading '\' without a drive is on drive C;
//    a name with neither stays relative to the working directory.  Where the
//    exact name is missing, each part is matched without regard to letter case
//    (the exact one wins, else the first in sorted order).
// On Windows the board's form is the system's own: a name is used as it
// stands, except that a leading "X:" is replaced by TALLYBACK_DRIVE_X when
// that is set; driveDirectory() of a letter without one is "X:\", and
// matchCaseBlind() gives the path back, the file system ignoring case itself.
std::string hostPath(const char* name);

// The parts of hostPath(), kept apart so that they can be tested alone.

// The host directories that stand for the drive letters; an empty entry
// stands for "/".
struct DriveDirectories {
    std::string directory[26];  // [0] is drive A
};

// The directories named by TALLYBACK_DRIVE_A .. TALLYBACK_DRIVE_Z.
DriveDirectories driveDirectoriesFromEnvironment();

// The directory for drive letter (either case); "/" when none is set.
std::string driveDirectory(const DriveDirectories& drives, char letter);

// True when name is in the board's form: it holds a '\' or starts with a
// drive letter and a colon.
bool isBoardPath(std::string_view name);

// The host path for a board-form name, by text alone (no case matching);
// a host-form name comes back unchanged.
std::string boardPathToHost(std::string_view name, const DriveDirectories& drives);

// path itself when it exists; otherwise each missing part, from the first
// on, is replaced by the name in its directory that equals it without regard
// to letter case (the first in sorted order when several do).  Parts after
// the first one that matches nothing are kept as they stand, so a file about
// to be made keeps its given name.
std::string matchCaseBlind(const std::string& path);
