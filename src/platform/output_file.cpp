#include "platform/output_file.h"

#include <algorithm>

#include "platform/dos.h"
#include "platform/dos_host.h"
#include "platform/file_identity.h"
#include "platform/replace_file.h"
#include "platform/return_text.h"
#include "platform/temp_name.h"

namespace {

APIRET writeAll(HFILE handle, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        ULONG actual = 0;
        APIRET rc = DosWrite(handle, bytes.data() + done, chunk, &actual);
        if (rc != NO_ERROR) return rc;
        if (actual == 0) return ERROR_DISK_FULL;
        done += actual;
    }
    return NO_ERROR;
}

// Viewers of 1.0 left temporaries that no clean-up could tell from a living
// one's: once a view is in place they are taken away.
void removeOldLeftovers(const std::string& path) {
    for (int serial = 1; serial <= kOldViewerTemporaries; ++serial)
        DosDelete(oldViewerTemporary(path, serial).c_str());
}

// What is written: bytes held whole, made piece by piece, or written by
// their maker as it makes them.
struct OutputBytes {
    const std::string* whole = nullptr;
    const OutputPieces* next = nullptr;
    const OutputMaker* make = nullptr;
};

// The pieces a maker writes, each written and sent on to the disk as it
// comes; the first failure stops the writes.
APIRET writeMade(HFILE handle, const OutputMaker& make, bool* abandoned) {
    APIRET rc = NO_ERROR;
    std::uint64_t written = 0;
    const bool made = make([&](std::string_view piece) {
        if (rc != NO_ERROR) return false;
        rc = writeAll(handle, piece);
        if (rc != NO_ERROR) return false;
        startWriteBack(handle, written, piece.size());
        written += piece.size();
        return true;
    });
    if (rc != NO_ERROR) return rc;
    if (made) return NO_ERROR;
    *abandoned = true;
    return ERROR_WRITE_FAULT;
}

// *abandoned: the maker gave up, and the file is not to be put in place.
APIRET writeBytes(HFILE handle, const OutputBytes& bytes, bool* abandoned) {
    if (bytes.whole != nullptr) return writeAll(handle, *bytes.whole);
    if (bytes.make != nullptr) return writeMade(handle, *bytes.make, abandoned);
    std::string piece;
    std::uint64_t written = 0;
    for (PieceStep step = PieceStep::more; step == PieceStep::more;) {
        piece.clear();
        step = (*bytes.next)(piece);
        if (step == PieceStep::giveUp) {
            *abandoned = true;
            return ERROR_WRITE_FAULT;
        }
        APIRET rc = writeAll(handle, piece);
        if (rc != NO_ERROR) return rc;
        // Each piece sent on to the disk while the next is made: the sync
        // at the end then waits for the last pieces only.
        startWriteBack(handle, written, piece.size());
        written += piece.size();
    }
    return NO_ERROR;
}

// The view in a nameless file made beside path, written whole, synced and
// put over whatever regular file has the name.
// *placing tells whether a failure came from putting the file in place.
APIRET replaceWhole(const std::string& path, const OutputBytes& bytes, OwnerKept* kept,
                    bool* placing, bool* abandoned) {
    *placing = false;
    HFILE handle = 0;
    // Aside until the rename, also where a file system can name a file
    // only by replacing another (exFAT through FUSE).
    APIRET rc = openAside(outputMadeFor(path).c_str(), &handle);
    // Making a file fails as "not found" only when its directory is missing.
    if (rc == ERROR_FILE_NOT_FOUND) rc = ERROR_PATH_NOT_FOUND;
    if (rc != NO_ERROR) return rc;
    rc = writeBytes(handle, bytes, abandoned);
    if (rc == NO_ERROR) rc = DosResetBuffer(handle);
    if (rc == NO_ERROR) {
        rc = replaceInPlace(handle, path.c_str(), kept);
        *placing = rc != NO_ERROR;
    }
    APIRET closed = DosClose(handle);
    return rc != NO_ERROR ? rc : closed;
}

const char* refusedKind(FileKind kind) {
    switch (kind) {
    case FileKind::directory: return "is a directory";
    case FileKind::socket: return "is a socket";
    case FileKind::blockDevice: return "is a disk device";
    case FileKind::other: return "is not a file a view can be written to";
    default: return nullptr;
    }
}

OutputResult refused(const std::string& message) {
    return OutputResult{OutputVerdict::refused, message, ""};
}

OutputResult failed(const std::string& name, const std::string& why) {
    return OutputResult{OutputVerdict::failed,
                        "cannot write " + name + ": " + why + "; " + name + " is left as it was",
                        ""};
}

OutputResult writeOutput(const std::string& name, const OutputBytes& bytes,
                         const std::vector<GuardedFile>& guarded) {
    std::string path;
    APIRET rc = followLinks(name.c_str(), &path);
    if (rc == ERROR_PATH_NOT_FOUND) return refused(name + " is a loop of symbolic links");
    if (rc != NO_ERROR) return failed(name, returnCodeWords(rc));
    FileIdentity target;
    rc = queryFileIdentity(path.c_str(), &target);
    if (rc != NO_ERROR) return failed(name, returnCodeWords(rc));
    if (const char* kind = refusedKind(target.kind))
        return refused("cannot write to " + name + ": it " + kind);
    for (const GuardedFile& file : guarded) {
        FileIdentity own;
        if (queryFileIdentity(file.name.c_str(), &own) == NO_ERROR && sameFile(own, target)) {
            std::string also = file.name == name ? "" : " " + file.name;
            return refused("will not write over " + name + ": it is " + file.what + also +
                           ", which tallyback-stats only reads");
        }
    }
    if (target.kind == FileKind::characterDevice || target.kind == FileKind::pipe) {
        std::string whole, piece;
        if (bytes.make != nullptr) {
            bool made = false;
            // Written through as they are made, as to standard output.
            rc = writeStraightThroughMade(path.c_str(), *bytes.make, &made);
            if (rc != NO_ERROR)
                return OutputResult{OutputVerdict::failed,
                                    "cannot write " + name + ": " + returnCodeWords(rc), ""};
            OutputResult done{made ? OutputVerdict::written : OutputVerdict::failed, "", ""};
            done.abandoned = !made;
            return done;
        }
        if (bytes.whole == nullptr)
            for (PieceStep step = PieceStep::more; step == PieceStep::more; whole += piece) {
                piece.clear();
                step = (*bytes.next)(piece);
                if (step == PieceStep::giveUp) {
                    OutputResult given{OutputVerdict::failed, "", ""};
                    given.abandoned = true;
                    return given;
                }
            }
        rc = writeStraightThrough(path.c_str(), bytes.whole ? *bytes.whole : whole);
        if (rc != NO_ERROR)
            return OutputResult{OutputVerdict::failed,
                                "cannot write " + name + ": " + returnCodeWords(rc), ""};
        return OutputResult{OutputVerdict::written, "", ""};
    }
    OwnerKept kept = OwnerKept::all;
    bool placing = false, abandoned = false;
    rc = replaceWhole(path, bytes, &kept, &placing, &abandoned);
    if (abandoned) {
        OutputResult given = failed(name, "the maker of its bytes gave up");
        given.abandoned = true;
        return given;
    }
    // Refused at the rename: the file is open in a program that does not let
    // it be replaced (Windows), or the share or directory forbids renaming.
    if (rc != NO_ERROR && placing && (rc == ERROR_ACCESS_DENIED || rc == ERROR_SHARING_VIOLATION))
        return failed(name, std::string("the new view could not be put in its place (") +
                                returnCodeWords(rc) +
                                ": the directory, the share or a program that has the file "
                                "open does not let it be replaced)");
    if (rc != NO_ERROR) return failed(name, returnCodeWords(rc));
    removeOldLeftovers(path);
    OutputResult done{OutputVerdict::written, "", ""};
    if (kept == OwnerKept::groupOnly)
        done.note = name +
                    " now belongs to you: only root can keep another user's file theirs "
                    "(its group and permissions are kept)";
    else if (kept == OwnerKept::none)
        done.note = name +
                    " now belongs to you and your group: only root can keep another "
                    "user's file theirs, and you are not in its group (its permissions "
                    "are kept)";
    return done;
}

}  // namespace

OutputResult writeOutputFile(const std::string& name, const std::string& bytes,
                             const std::vector<GuardedFile>& guarded) {
    return writeOutput(name, OutputBytes{&bytes, nullptr}, guarded);
}

OutputResult writeOutputPieces(const std::string& name, const OutputPieces& next,
                               const std::vector<GuardedFile>& guarded) {
    return writeOutput(name, OutputBytes{nullptr, &next}, guarded);
}

OutputResult writeOutputMade(const std::string& name, const OutputMaker& make,
                             const std::vector<GuardedFile>& guarded) {
    return writeOutput(name, OutputBytes{nullptr, nullptr, &make}, guarded);
}
