// A file put in place of FILE whole, or not at all: tallyback-stats --output.
// Built on the Dos* calls; it gives its failure in words, so that its caller
// never handles a return code.
//
// The bytes are written to a new file beside FILE, synced, given the name
// ".FILE.tmpN" in the same directory (one that no other file has), and only
// then renamed over FILE.  A reader of FILE (the board showing a bulletin, a
// web server) finds the old view or the new one, never a part.  On any
// failure FILE is left as it was and the new file is removed; only a process
// killed between naming and renaming leaves a ".FILE.tmpN" behind.
#pragma once

#include <string>

// False with error set (naming the file and what went wrong) on failure.
bool writeOutputFile(const std::string& name, const std::string& bytes, std::string& error);
