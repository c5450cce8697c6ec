// Putting a finished file in place of another in one step: what
// tallyback-stats --output does to a regular file, and the import to the
// history.  And making a new file that appears whole or not at all also where
// the file system can name a file only by replacing what has the name
// (exFAT through FUSE: no hard links, no rename that refuses a taken name),
// as --rebuild FILE does.
#pragma once

#include <string>

#include "platform/dos.h"

// How much of the old file's ownership the new one took over.
enum class OwnerKept {
    all,        // owner and group (always so on Windows, and for a new file)
    groupOnly,  // the group, but the owner is now the user who ran this
    none,       // neither: only root may give a file away, and the user is not in its group
};

// Gives a file that DosOpen made (FILE_CREATED, for a free name in target's directory;
// written whole and synced, not yet put in place) the name target, replacing the regular
// file that has it in one step: a reader finds either the old file whole or the new one
// whole, never a mix or none.  Where a file had the name, the new one takes over its
// permission bits, and its owner and group as far as the user may (*kept says how far), so
// that whoever could read the old file (a web server's group, the board) can read the new
// one.  The directory is synced afterwards.  The file lies under a hidden temporary name for
// the instant before the rename (".NAME.tbPID-N" after the name it was made for: the one
// rule of temp_name.h), locked all along, so that a kill in that instant leaves only a
// leftover that the next file made in the directory removes.  On failure target is left as
// it was and the file stays nameless: DosClose throws it away.
APIRET replaceInPlace(HFILE file, const char* target, OwnerKept* kept);

// Makes a new file for name, open for writing and held alone, that stays
// aside (nameless, or under a hidden temporary name beside name) until
// replaceInPlace or placeAsNew: never under name itself while it is
// written, on any file system.  Fails, with ERROR_OPEN_FAILED, where
// something has name already; otherwise as DosOpen.
APIRET openAside(const char* name, HFILE* file);

// Gives a file that openAside made (written whole and synced) the name it
// was made for, never replacing a file that has it (ERROR_FILE_EXISTS, and
// the file stays aside), and makes the name durable.  Where the file system
// has neither a rename that refuses a taken name nor hard links, the name
// is looked at just before a plain rename: a file that another program
// makes under it in that instant is replaced.  On failure the name is as it
// was.
APIRET placeAsNew(HFILE file);

struct OpenHandle;
// The host's part of replaceInPlace, once the handle is found to hold a file
// not yet put in place and target (after hostPath) names something.
APIRET replaceOnHost(HFILE file, OpenHandle& handle, const std::string& target, OwnerKept* kept);
// The host's part of placeAsNew, for a handle whose file has no name yet.
APIRET placeAsNewOnHost(HFILE file, OpenHandle& handle);
