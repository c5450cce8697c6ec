// The hidden names of files being made, the same on every host
// (doc/platform.md, "New files appear only whole").
//
// A file the programs make gets its own name only once it is whole; until
// then it may lie beside it as ".NAME.tbPID-N": NAME the file it is made for,
// PID the process that made it, N that process's count.  A kill can leave one
// behind, and the next making of NAME removes the ones no living run holds.
// These are the names only: the hosts list, lock and remove the files
// (dos_create_posix.cpp, dos_create_win32.cpp, replace_file_posix.cpp).
#pragma once

#include <ctime>
#include <string>
#include <string_view>

// What a temporary of fileName (the last part of a path) is named after:
// fileName cut to 200 bytes, so that the suffix still fits within a name's
// length limit.
std::string temporaryBase(std::string_view fileName);

// ".BASE.tbPROCESS-SERIAL": named after the file, so that a leftover tells
// whose it was and which file it was for.
std::string temporaryName(std::string_view fileName, unsigned long process, unsigned long serial);

// ".BASE.tb", what every temporary of fileName starts with.
std::string temporaryPrefix(std::string_view fileName);

// What a temporary's name tells: the base of the file it was made for, and
// whose it was (the process and its count, as digits).
struct TemporaryParts {
    std::string_view base;
    std::string_view process;
    std::string_view serial;
};

// True, with *parts filled, when name has exactly the form
// ".BASE.tbDIGITS-DIGITS" with a BASE that is not empty.
bool parseTemporaryName(std::string_view name, TemporaryParts* parts);

// True when name is a temporary made for fileName: the clean-up's scope.
// Another file's temporaries and names of any other form are not fileName's.
bool isTemporaryOf(std::string_view name, std::string_view fileName);

// A temporary this old is no run's: a run makes, fills and names its file
// within moments, and waits for a held file (500 seconds at most) before it
// makes one.  On a share whose locks do not reach other machines a free lock
// proves nothing, so the age decides too.
constexpr std::time_t kLeftoverAge = 3600;

// True when a temporary last written at modified is old enough, at now, to
// be taken for a leftover.
bool oldEnoughForLeftover(std::time_t modified, std::time_t now);

// The free name a view for path (tallyback-stats --output) is made for, in
// path's directory: ".NAME.new", so that its temporaries are
// "..NAME.new.tbPID-N" and the clean-up finds a killed viewer's leftovers of
// NAME.  path is a host path or a board path ("C:OUT.TXT").
std::string outputMadeFor(const std::string& path);

// ".NAME.tmpSERIAL" beside path, SERIAL from 1 to kOldViewerTemporaries:
// what viewers of 1.0 named their temporaries, with no lock to tell a living
// one, so that a leftover of theirs was never removed.
constexpr int kOldViewerTemporaries = 100;
std::string oldViewerTemporary(const std::string& path, int serial);
