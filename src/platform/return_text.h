// Return codes in plain words, for messages that people read.
#pragma once

#include <string>

#include "platform/dos.h"

// A few words for rc: "no such file", "disk full"; "failed" for a code
// without words of its own.
const char* returnCodeText(APIRET rc);

// The words with the code after them: "disk full (return code 112)".
std::string returnCodeWords(APIRET rc);
