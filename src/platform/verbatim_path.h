// A Windows name as the system takes it without changing it.
//
// Win32 makes every name into a whole path before it looks it up, and on the
// way cuts the blanks and dots off the end of each part ("0000ABCD.PKT " is
// "0000ABCD.PKT"), so a name the board's mail software wrote would find a
// file that the same name does not find on any other host.  A name under
// "\\?\" is looked up as it stands; this makes one, resolving only what the
// system must not be asked to: "/" as "\", empty parts, "." and "..".
#pragma once

#include <string>

// name made whole against currentDirectory (a whole path: "C:\PCB" or
// "\\server\share\dir") and put under "\\?\" ("\\?\UNC\" for a share).  A
// name already under "\\?\" or "\\.\" is given back as it stands.  Every
// other part keeps its bytes, trailing blanks and dots included.
std::wstring verbatimPath(const std::wstring& name, const std::wstring& currentDirectory);
