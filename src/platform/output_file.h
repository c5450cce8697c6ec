// A view put in place of FILE whole, or not at all: tallyback-stats --output.
// Built on the platform's calls; it gives its outcome in words, so that its
// caller never handles a return code.
//
// What FILE is decides how it is written:
//  - a regular file, or a name nothing has yet: the bytes go to a new
//    nameless file beside it, are synced, and the file is put over FILE in
//    one step (replace_file.h), taking over FILE's permissions, owner and
//    group as far as the user may.  A reader of FILE (the board showing a
//    bulletin, a web server) finds the old view or the new one, never a
//    part; on any failure FILE is left as it was and nothing of the new
//    file stays.
//  - a symbolic link: followed, and the file it ends at is replaced as
//    above; the link stays a link.
//  - a character device (/dev/null, a terminal) or a FIFO: written straight
//    through, as a shell's redirection would.
//  - a directory, a socket, a block device: refused, nothing written.
// A file of the board's own (the statistics file, the history, the caller logs, the run
// markers, the no-show lists, the board configuration) is never written,
// whatever name it is given: FILE is compared with each by identity (device
// and file number), so a hard link or another spelling is refused too.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// A file the view must never be written over, and what to call it.
struct GuardedFile {
    std::string name;  // as the board or the user names it
    std::string what;  // "the statistics file", "a no-show list"
};

enum class OutputVerdict {
    written,
    refused,  // FILE is no place for a view; nothing was touched
    failed,   // the write failed; FILE is left as it was
};

struct OutputResult {
    OutputVerdict verdict = OutputVerdict::failed;
    std::string message;     // why it was refused or failed, naming FILE
    std::string note;        // written, but something the user should know
    bool abandoned = false;  // the maker of the pieces gave up
};

OutputResult writeOutputFile(const std::string& name, const std::string& bytes,
                             const std::vector<GuardedFile>& guarded);

// The same for bytes made piece by piece, so that a large file is never
// held whole: next(piece) puts the next bytes in piece (emptied before each
// call) and says whether more follow.  A maker that finds it cannot make
// the file after all gives up: nothing is put in place, FILE is left as it
// was and the verdict is failed with abandoned set.
enum class PieceStep { more, last, giveUp };
using OutputPieces = std::function<PieceStep(std::string& piece)>;
OutputResult writeOutputPieces(const std::string& name, const OutputPieces& next,
                               const std::vector<GuardedFile>& guarded);

// The same for a maker that writes its bytes as it makes them: make(put)
// hands each piece to put in order, and returns false when it gives up
// (as above: nothing put in place, abandoned set).  put writes the piece
// and returns false once a write has failed: the maker stops there, and the
// verdict is failed with the write's own message.  To a character device
// or a FIFO the pieces are written through as they come, as to standard
// output: a maker that gives up part way has written its pieces so far.
using OutputPut = std::function<bool(std::string_view piece)>;
using OutputMaker = std::function<bool(const OutputPut& put)>;
OutputResult writeOutputMade(const std::string& name, const OutputMaker& make,
                             const std::vector<GuardedFile>& guarded);
