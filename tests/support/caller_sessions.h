// A small caller session written into a node's caller log, and the texts of
// the statistics step the runs over it are checked for.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "support/node.h"

namespace tb {

// One caller session for node: files sent, messages left; minute tells
// sessions of one node apart (the run marker keys on the start).
inline void writeCallerSession(const Node& board, int node, int downloads, int messages,
                               int minute = 5) {
    char login[80], logoff[80];
    std::snprintf(login, sizeof login, "10-02-24 (14:%02d) (1) USER NUMBER %02d (9600) --- ANYTOWN",
                  minute, node);
    std::snprintf(logoff, sizeof logoff, "10-02-24 (15:%02d) USER NUMBER %02d Off Normally", minute,
                  node);
    std::vector<std::string> lines = {"*", login};
    if (downloads > 0)
        lines.push_back("      Batch Dnld: " + std::to_string(downloads) +
                        " Bytes: " + std::to_string(downloads * 1000) + " Avg. CPS: 100");
    for (int i = 0; i < messages; ++i) lines.push_back("      Message Left: to ALL");
    lines.push_back(logoff);
    lines.push_back("*");
    board.writeCallerLog(node, lines);
}

inline int countOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The line a run prints before each pause while another node holds the file.
inline std::string waitLine(const std::string& statsName, int attempt) {
    return "Can't open " + statsName + ". Waiting 10 seconds. Please wait. Try # " +
           std::to_string(attempt) + "\n";
}

}  // namespace tb
