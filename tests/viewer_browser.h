// Headless Chromium for the web page's tests: found as TALLYBACK_CHROMIUM,
// else as chromium or chromium-browser on PATH; without it the browser
// checks are skipped.  Each browser has a new, empty profile.
#pragma once

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_util.h"

namespace viewer_test {

#ifdef _WIN32
// The browser runs on Linux only: under Wine the checks below read the page
// with Python and Tidy, and the browser's own checks are skipped.
inline const char* const kNoBrowser = "the browser checks run on Linux";

inline std::string chromium() { return ""; }
#else
inline const char* const kNoBrowser = "chromium is not installed";

inline std::string findProgram(const std::vector<std::string>& names) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        for (const std::string& name : names) {
            std::string candidate = dir + "/" + name;
            if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
        }
    }
    return "";
}

inline std::string chromium() {
    const char* set = std::getenv("TALLYBACK_CHROMIUM");
    if (set && *set) return set;
    return findProgram({"chromium", "chromium-browser"});
}
#endif

struct Browser {
    std::string program = chromium();
    tb::ScopedTempDir profile;  // a new, empty profile for every browser

    // Runs the browser headless on the page; what it printed.
    tb::RunResult run(const std::string& page, std::vector<std::string> what) const {
        tb::RunOptions o;
        o.prefix = {"/usr/bin/timeout", "120"};
        o.program = program;
        o.args = {"--headless",
                  "--disable-gpu",
                  "--disable-quic",
                  "--no-first-run",
                  "--disable-background-networking",
                  "--disable-component-update",
                  "--disable-sync",
                  "--user-data-dir=" + profile.path,
                  "--hide-scrollbars",
                  "--enable-logging=stderr",
                  "--v=0"};
        // Root may not use the browser's sandbox; nobody else goes without it.
#ifndef _WIN32
        if (geteuid() == 0) o.args.push_back("--no-sandbox");
#endif
        o.args.insert(o.args.end(), what.begin(), what.end());
        o.args.push_back("file://" + page);
        o.env = {"HOME=" + profile.path, "PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
        return tb::runProgram(o);
    }

    std::string dom(const std::string& page) const { return run(page, {"--dump-dom"}).out; }

    // A screenshot width pixels wide into the build's screenshots/ folder;
    // the image's own width, read from its PNG header (0 when none).
    unsigned screenshot(const std::string& page, const std::string& name, int width,
                        bool dark = false) const {
        std::string folder = std::string(TALLYBACK_BINARY_DIR) + "/screenshots";
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        std::string png = folder + "/" + name + ".png";
        std::filesystem::remove(png, ignored);
        std::vector<std::string> what = {"--window-size=" + std::to_string(width) + ",3200",
                                         "--screenshot=" + png};
        if (dark) what.push_back("--force-dark-mode");
        run(page, what);
        std::string bytes = tb::readFile(png);
        if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return 0;
        auto byte = [&](std::size_t i) {
            return static_cast<unsigned>(static_cast<unsigned char>(bytes[i]));
        };
        return byte(16) << 24 | byte(17) << 16 | byte(18) << 8 | byte(19);
    }
};

}  // namespace viewer_test
