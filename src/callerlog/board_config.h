// The board configuration file (the file PCBDAT names), read once the way a
// run reads it, for every program that needs it: the run, the viewer's
// import and the viewer's guard of the board's own files.
#pragma once

#include <cstdint>
#include <string>

struct BoardConfig {
    // The 30th read less its last character (its line break where it has
    // one): the caller logs' common start, to which each node adds its number.
    std::string callerLogBase;
    // The 221st read's value / 10, and 1 where that is 0.
    std::int32_t creditDivisor = 1;
};

// Reads the file at path in 255-character reads, each read one line, a CR LF
// pair one line end.  A read past the end keeps the last line read, as the
// board's runtime does, so a shorter file gives its last line for both.
// False when the file cannot be opened; config is left as it was then.
bool readBoardConfigFile(const char* path, BoardConfig& config);

// The caller log of node, named as the run names it: "C:\PCB\CALLER" and
// node 3 give "C:\PCB\CALLER3".
std::string callerLogOfNode(const BoardConfig& config, std::int16_t node);
