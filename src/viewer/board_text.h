// The board's own text files that a bulletin is framed with (--header,
// --footer): read whole, byte for byte, @-codes and line ends as the sysop
// wrote them.
#pragma once

#include <string>

// False with error set (naming the file, in words) when it cannot be read.
bool readBoardText(const std::string& name, std::string& bytes, std::string& error);
