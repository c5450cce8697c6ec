// How a run ends, as the node's after-call script sees it.
#pragma once

enum ExitStatus : int {
    ExitNormal = 0,            // report printed; also PCBDAT/PCBNODE unset, user in list 0
    ExitBoardConfig = 1,       // the board configuration file cannot be opened
    ExitCallerLog = 2,         // the caller log cannot be read, or ends inside the session
    ExitIllegalLogin = 3,      // the login line is rejected
    ExitAlreadyProcessed = 4,  // "Log already exists, stopped"
    ExitFileSystemQuery = 5,   // the file-system query fails
    ExitStatsNotStored = 6,    // the statistics could not be stored; report printed first
};
