// The name of the statistics file in the working directory, chosen as
// tallyback chooses it, but without printing anything.
#pragma once

#include <string>

#include "platform/dos.h"

// "callerlog.dat" when the current drive's file-system driver name begins
// with HPFS in any case, else "callerlg.dat".  NO_ERROR and the name, or the
// file-system query's return code.
APIRET viewerStatisticsFileName(std::string& name);
