// What board paths mean on every host; the host files resolve them.
#include "platform/path_resolve.h"

#include <cstdlib>

DriveDirectories driveDirectoriesFromEnvironment() {
    DriveDirectories drives;
    std::string variable = "TALLYBACK_DRIVE_X";
    for (int i = 0; i < 26; ++i) {
        variable.back() = static_cast<char>('A' + i);
        if (const char* value = std::getenv(variable.c_str())) drives.directory[i] = value;
    }
    return drives;
}
