// The Linux machine's own tools in the tests (python3, man, tidy): the
// checks that read what the programs wrote with a second, independent
// reader.  The Linux tests run them as they run the programs; the Windows
// tests under Wine run them as Unix processes of the machine Wine runs on.
#pragma once

#include <string>

#include "support/test_util.h"

namespace tb {

// True when the tool at this Unix path can be run from the tests: it is
// there, and on Windows the tests run under Wine.
bool haveUnixTool(const std::string& path);

// Runs options.program (a Unix path) after options.prefix with options.args
// to its end, in options.cwd, with options.env and TZ=UTC as runProgram
// gives them.  Under Wine, which hands a Unix process neither pipes nor its
// exit status, the tool's output and status come back through files, and
// each argument and the working directory that is a Windows path (a drive
// letter and a colon) are given as the Unix paths Wine maps them to.
RunResult runUnixTool(const RunOptions& options);

}  // namespace tb
