/*
 * Shares work out in two ways: a counter hands task numbers to threads, and two buffers circulate
 * between a maker thread and the caller. For pieces the order is startPiecesAhead, then takePiece
 * until its step is not more, then stopPiecesAhead, which must come before the PiecesAhead goes,
 * since the maker works on it by reference.
 */
#include "history/work_threads.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/processors.h"

unsigned workThreads() {
    // The processors the process may use, not the machine's: under taskset
    // or a container's CPU set, threads past them only wait for each other.
    return std::clamp(usableProcessors(), 1u, 8u);
}

void runTasks(std::size_t count, const std::function<void(std::size_t)>& task) {
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < count; i = next++) task(i);
    };
    // The calling thread is one of the workers: 3 tasks with 8 threads allowed give min(8, 3) - 1
    // = 2 helpers, and no tasks give 0 - 0, so the unsigned count cannot wrap.
    const std::size_t helpers = std::min<std::size_t>(workThreads(), count) - (count > 0 ? 1 : 0);
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    // A thread the system will not give leaves its share to the others.
    try {
        for (std::size_t t = 0; t < helpers; ++t) threads.emplace_back(work);
    } catch (const std::system_error&) {
    }
    work();
    for (std::thread& thread : threads) thread.join();
}

namespace {

void makePieces(PiecesAhead& ahead) {
    for (;;) {
        std::string piece;
        {
            std::unique_lock<std::mutex> lock(ahead.mutex);
            ahead.changed.wait(lock, [&] { return ahead.stop || !ahead.spare.empty(); });
            if (ahead.stop) return;
            piece.swap(ahead.spare.front());
            ahead.spare.pop_front();
        }
        piece.clear();
        // Made outside the lock, so that the caller can take a ready piece meanwhile.
        const PieceStep step = ahead.make(piece);
        std::lock_guard<std::mutex> lock(ahead.mutex);
        ahead.ready.push_back(std::move(piece));
        ahead.after = step;
        ahead.changed.notify_all();
        if (step != PieceStep::more) return;
    }
}

}  // namespace

void startPiecesAhead(PiecesAhead& ahead, std::function<PieceStep(std::string&)> make) {
    ahead.make = std::move(make);
    ahead.spare.resize(2);
    try {
        ahead.maker = std::thread(makePieces, std::ref(ahead));
    } catch (const std::system_error&) {
        ahead.inline_ = true;
    }
}

PieceStep takePiece(PiecesAhead& ahead, std::string& piece) {
    if (ahead.inline_) return ahead.make(piece);
    std::unique_lock<std::mutex> lock(ahead.mutex);
    ahead.changed.wait(lock, [&] { return !ahead.ready.empty(); });
    // The caller's last buffer goes round as a spare.
    piece.swap(ahead.ready.front());
    ahead.spare.push_back(std::move(ahead.ready.front()));
    ahead.ready.pop_front();
    // after belongs to the newest piece: with two ready and after at last, the first take gives
    // more and the second gives last.
    const PieceStep step = ahead.ready.empty() ? ahead.after : PieceStep::more;
    ahead.changed.notify_all();
    return step;
}

void stopPiecesAhead(PiecesAhead& ahead) {
    {
        std::lock_guard<std::mutex> lock(ahead.mutex);
        // The maker looks at stop only where it waits for a spare, so a piece under way is
        // finished before the join returns.
        ahead.stop = true;
        ahead.changed.notify_all();
    }
    if (ahead.maker.joinable()) ahead.maker.join();
}
