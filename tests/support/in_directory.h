// Running a piece of the system in-process with the working directory set,
// for the steps that find their files by bare name (the no-show lists, the
// run marker).
#pragma once

#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

namespace tb {

// Runs body with the working directory set to dir, then sets it back.
template <typename Body>
void inDirectory(const std::string& dir, Body body) {
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    body();
    EXPECT_EQ(chdir(saved), 0);
}

}  // namespace tb
