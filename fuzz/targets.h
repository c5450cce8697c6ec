// The fuzz targets.  Each takes arbitrary bytes, runs one part of Tallyback
// over them, checks what must hold, and returns 0 (libFuzzer's convention).
#pragma once

#include <cstddef>
#include <cstdint>

// The bytes are a node's caller log; readSession reads it from a file.
namespace fuzz_session {
int fuzzOne(const std::uint8_t* data, std::size_t size);
}

// The bytes are a node's caller log; a whole run goes over it.
namespace fuzz_run {
int fuzzOne(const std::uint8_t* data, std::size_t size);
}

// The bytes are an existing statistics file; updateStatistics folds a fixed
// session into it.
namespace fuzz_stats {
int fuzzOne(const std::uint8_t* data, std::size_t size);
}

// The bytes are the board configuration file.
namespace fuzz_board_config {
int fuzzOne(const std::uint8_t* data, std::size_t size);
}

// The bytes are a user name and up to ten no-show lists.
namespace fuzz_noshow {
int fuzzOne(const std::uint8_t* data, std::size_t size);
}

// The bytes are an existing history; a run stores a fixed session and
// brings the history up to date.
namespace fuzz_history {
int fuzzOne(const std::uint8_t* data, std::size_t size);
}
