// The run's settings: the environment and two lines of the board
// configuration file.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

struct Settings {
    std::string boardConfigPath;  // PCBDAT, whole, however long
    std::string callerLogName;    // 30th line less its line break, then the node number
    std::int32_t creditDivisor = 1;
};

// Reads the board configuration file named by boardConfigPath as every
// program of the board reads it (callerlog/board_config.h): 255-character
// reads, each read one line, a CR LF pair one line end.  Sets callerLogName
// from the 30th read and creditDivisor from the 221st (its value / 10, and 1
// where that is 0).  False when the file cannot be opened; nothing printed.
bool readBoardConfig(Settings& settings, std::int16_t node);

// The start-up time as the board writes it: "Sun Jan  5 14:03:07 1997".
std::string formatStartTime(const std::tm& local);
