// The host's clock and standard streams, the same on every host.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

// The time now, in seconds since 1970-01-01 00:00 UTC.
std::time_t currentTime();

// The calendar date and time of t in the local time zone, or in UTC.  Any
// time the statistics file's 32-bit stamps can hold is taken, also before
// 1970; false only when the host cannot convert t at all.
bool toLocalTime(std::time_t t, std::tm* out);
bool toUniversalTime(std::time_t t, std::tm* out);

// A text the sysop typed on the command line (a name to look up or hide, a
// title) as UTF-8.  Windows hands a program its arguments in the ANSI code
// page (1252 on most boards' machines), so there it is converted; a POSIX
// terminal types UTF-8, which comes back as it is.
std::string typedText(const std::string& argument);

// Standard output and error pass bytes as the program writes them: a '\n'
// stays one byte on every host.
void useBinaryOutput();

// Where standard output is a console (on Windows), its output code page
// becomes codePage for the rest of the run (65001 for UTF-8 text, 437 for
// the board's own bytes) and is put back when the program ends, so that the
// console shows the bytes as they are meant whatever it was set to.  A file
// or a pipe, and a POSIX terminal (UTF-8), takes the bytes as they are.
void useConsoleCodePage(unsigned codePage);

// Writes bytes to standard output whole, after whatever the C runtime holds
// for it; false when they could not all be written.  On Windows they go in
// one WriteFile (looped only where the system takes fewer): the C runtime
// hands a console one byte at a time, and a console in code page 65001
// given a letter beyond ASCII byte by byte shows each byte as a replacement
// character.
bool writeStandardOutput(std::string_view bytes);

// True when standard output is a pipe, a socket, a FIFO or a terminal (on
// Windows a pipe or a character device, the console among them): a reader
// there takes the bytes at its own pace, and a write may wait for it.
bool standardOutputMayWait();

// A file to hold bytes for a while, opened for writing and reading, with
// no name left behind: it is gone when closed or when the process ends.
// In TMPDIR (or /tmp; on Windows the user's temporary directory).  Null
// when none can be made.
std::FILE* openSpoolFile();

// True when standard error goes to a terminal (for progress lines that a
// log file should not get).
bool standardErrorIsTerminal();
