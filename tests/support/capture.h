// Running a piece of the system in-process and seeing what it printed.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace tb {

// Runs body with the working directory set to dir (empty: left as it is),
// and gives back what it printed on standard output.
template <typename Body>
std::string inDirCapturing(const std::string& dir, Body body) {
    char saved[4096];
    if (!dir.empty()) {
        EXPECT_NE(getcwd(saved, sizeof saved), nullptr);
        EXPECT_EQ(chdir(dir.c_str()), 0);
    }

    std::fflush(stdout);
    std::FILE* sink = std::tmpfile();
    int savedOut = dup(fileno(stdout));
    dup2(fileno(sink), fileno(stdout));
    body();
    std::fflush(stdout);
    dup2(savedOut, fileno(stdout));
    close(savedOut);

    std::string out;
    std::rewind(sink);
    char chunk[512];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, sink)) > 0) out.append(chunk, n);
    std::fclose(sink);
    if (!dir.empty()) {
        EXPECT_EQ(chdir(saved), 0);
    }
    return out;
}

template <typename Body>
std::string capturing(Body body) {
    return inDirCapturing("", body);
}

}  // namespace tb
