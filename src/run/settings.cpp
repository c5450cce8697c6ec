/*
 * Turns the board configuration file into a run's caller log name and credit divisor, and formats
 * the start-up time from fixed English names, whatever the locale.
 */
#include "run/settings.h"

#include <cstdio>

#include "callerlog/board_config.h"

bool readBoardConfig(Settings& settings, std::int16_t node) {
    BoardConfig config;
    // Returning here leaves callerLogName and creditDivisor as they were.
    if (!readBoardConfigFile(settings.boardConfigPath.c_str(), config)) return false;
    settings.callerLogName = callerLogOfNode(config, node);
    settings.creditDivisor = config.creditDivisor;
    return true;
}

std::string formatStartTime(const std::tm& local) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[64];
    // tm_year counts from 1900, so 97 prints as 1997; %2d pads day 5 with a blank.
    std::snprintf(text, sizeof text, "%s %s %2d %02d:%02d:%02d %d", kDays[local.tm_wday % 7],
                  kMonths[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min,
                  local.tm_sec, local.tm_year + 1900);
    return text;
}
