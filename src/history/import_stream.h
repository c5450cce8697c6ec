// The new history of an import made while its caller logs are still being
// read, so that the write does not wait for the last part: the same bytes
// as import_merge.h's merge, on the bet that a log's parts, read in order,
// never hold a call that ended before the calls already written.  Logs are
// written as calls end, so the bet holds but for a clock set back; the
// first call that loses it is seen as its part joins the merge, and the
// merge gives up (the caller then merges the whole reading as before).
//
// A log's next part joins once its part before is used up; the merge waits
// for it there.  The statistics file's ring, read after the logs, joins
// whenever it is there, under the same bet, and the merge waits for it once
// the logs are used up; then, where no new call went in, nothing more is
// written.  Calls left out are marked before their part is handed in.
#pragma once

#include <climits>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "history/held_records.h"
#include "history/import_logs.h"
#include "platform/output_file.h"

struct StreamMerge {
    struct Span {
        const ImportedCall* calls = nullptr;
        std::size_t count = 0;
        bool ready = false;
    };
    HeldRecords* held = nullptr;
    std::int64_t heldPassed = INT64_MIN;  // the latest end of the held records written
    bool begun = false;                   // the header is out
    std::size_t added = 0;                // new calls written

    std::vector<Span> spans;             // by part, the ring's last
    std::vector<std::size_t> partLog;    // the log of each part; the ring's is the last
    std::vector<std::size_t> nextPart;   // by log: the part to join next
    std::vector<std::size_t> at;         // by part: its next call
    std::vector<std::size_t> logJoined;  // by log: the part in the heap, or none
    // A heap of each joined part's next call: its end, and the part.
    std::vector<std::pair<std::int64_t, std::size_t>> next;
    std::pair<std::int64_t, std::size_t> last{0, 0};  // the last new call written
    bool anyWritten = false;

    std::mutex mutex;
    std::condition_variable changed;
    bool givenUp = false;  // the bet was lost, or a part could not be read
};

// A merge of the planned parts (in plan order, each its log's) and then the
// ring, into the held records (read from the history as the merge reaches
// them; a read that fails gives the merge up).
void startStreamMerge(StreamMerge& merge, HeldRecords& held, const std::vector<PartPlan>& parts,
                      std::size_t logs);
// Part index is read (sorted here by end); read false: it could not be.
// The calls must stay where they are until the merge is over.
void streamPartRead(StreamMerge& merge, std::size_t index, ImportPart& part, bool read);
// The ring's calls, oldest first, their left-out marks final; after every part.
void streamRingRead(StreamMerge& merge, ImportPart& ring);
// The merge is not to go on (the logs or the ring could not be read).
void streamGiveUp(StreamMerge& merge);
// The next piece of the new history, at most 1 MiB; giveUp when the bet is
// lost, a part could not be read, or no new call went in.
PieceStep nextStreamPiece(StreamMerge& merge, std::string& piece);
