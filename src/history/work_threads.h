// Work shared out among threads: tasks that stand each on its own run side
// by side, and a file's pieces are made on a thread of their own ahead of
// their write.  The import reads the caller logs' parts so, and merges the
// history a piece or two ahead of the write it feeds.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/output_file.h"

// How many threads work side by side: the processors the process may use,
// at most 8.
unsigned workThreads();

// Runs task(i) for every i below count, on up to workThreads() threads (the
// calling one among them), each i once; returns once all are done.  task
// must not throw.
void runTasks(std::size_t count, const std::function<void(std::size_t)>& task);

// Pieces of a file made ahead on a thread of their own while the caller
// writes the ones before: where making a piece costs about what writing it
// does, the two take the time of one.  At most two pieces wait; their
// buffers go round.
struct PiecesAhead {
    std::function<PieceStep(std::string&)> make;  // puts the next piece, says what follows
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> ready, spare;
    PieceStep after = PieceStep::more;  // what follows the newest piece made
    bool stop = false;                  // the caller takes no more
    bool inline_ = false;               // no thread: made as taken
    std::thread maker;
};

// Starts making pieces with make.
void startPiecesAhead(PiecesAhead& ahead, std::function<PieceStep(std::string&)> make);
// The next piece, swapped into piece, and what follows it.
PieceStep takePiece(PiecesAhead& ahead, std::string& piece);
// Ends the making, whether or not every piece was taken.
void stopPiecesAhead(PiecesAhead& ahead);
