// Return codes in plain words, for messages that people read.
#pragma once

#include <string>

#include "platform/dos.h"

// A few words for rc: "no such file", "disk full"; "failed" for a code
// without words of its own.
const char* returnCodeText(APIRET rc);

// The words alone, for the viewer's messages: a sysop reads "permission
// denied", not the board's number for it, which on another host means
// something else.
std::string returnCodeWords(APIRET rc);
