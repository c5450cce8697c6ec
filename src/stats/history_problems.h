// What stands at a history's name when it cannot be one, in words, for the
// run's report line and the viewer's messages: each says what the file is,
// so that no message promises a catch-up that cannot come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/dos.h"

// "a directory", "a FIFO", "a device", "a socket", "not a regular file" when
// name (links followed) is no regular file; "" when it is one, is missing,
// or cannot be looked at.
std::string historyKindText(const char* name);

// The version of a header of this system's signature that is newer than the
// one it writes; 0 for any other header (this version's, a damaged one, too
// few bytes).
std::uint32_t newerHistoryVersion(const unsigned char* header, std::size_t count);

// "a history of version 2, newer than the version 1 this program reads and
// writes".
std::string newerHistoryText(std::uint32_t version);

// Why the history at name is none this program can use, where it is not
// simply damaged or unreadable: "callhist.dat is a directory, not a history
// file" when it could not be opened (rc) for being no regular file, "callhist.dat
// is a history of version 2, ..." when it was opened (rc NO_ERROR) and its
// header is a newer version's.  "" otherwise: the caller says what rc or the
// damage means.
std::string unusableHistoryText(const std::string& name, APIRET rc);

// A history cannot grow past its largest position: the write that would have
// taken it there returns this code (as the host's own "file too large" does).
bool isHistoryFull(APIRET rc);
