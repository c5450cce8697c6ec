// The platform layer's calls that change a file or a directory, as the test
// build sees them, and the one way the test build steers the layer.
//
// The programs get the hooks of platform_hooks_off.cpp, in the core library,
// which record nothing and steer nothing.  The test build's own copy of the
// program, tallyback-traced, links tests/hooks/platform_hooks_on.cpp ahead of
// the library, so that the library's copy is never pulled in: there the
// calls are written to the file named in TB_RECORD, for the power-cut replay
// test, and TB_NAMED_TEMPORARIES makes the layer create files as it does
// where the host refuses a file without a name (1), or also a rename that
// refuses a taken name and hard links (2).  Neither is ever a setting
// of the programs themselves.  Every host layer reports the same calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class FileCallKind {
    create,         // file made: nameless (name empty) or under name
    write,          // count bytes at offset
    sync,           // the file's data synced
    setSize,        // size in offset
    link,           // file given the name name (it keeps any other)
    rename,         // the file's name from becomes name
    unlink,         // the name name removed
    syncDirectory,  // the entries of directory name synced
    close,          // the handle closed
};

struct FileCall {
    FileCallKind kind = FileCallKind::close;
    std::uint64_t file = 0;  // the file's identity on the host; 0 for names alone
    std::string name;
    std::string from;
    std::uint64_t offset = 0;
    const unsigned char* bytes = nullptr;
    std::size_t count = 0;
};

// True when calls are recorded; a layer then fills in what recordFileCall
// needs (identities, offsets), and otherwise spends nothing on them.
bool fileCallsRecorded();
void recordFileCall(const FileCall& call);

// The one number for a file in the record: its device (the volume's serial
// number on Windows) and its file number (the file index), so that the
// replay can name a file it finds on the disk the same way
// (queryFileIdentity).
inline std::uint64_t fileCallIdentity(std::uint64_t device, std::uint64_t file) {
    return (device << 40) ^ file;
}
// That number for the file open as the descriptor fd; 0 when the host
// cannot tell.  One function per host (file_calls_posix.cpp, _win32.cpp).
std::uint64_t fileCallIdentity(int fd);

// What a host layer calls after each call that changed a file or a
// directory, the same on every host: fd is -1 for a call on a name alone;
// for a write, offset is where it began.  Costs nothing unless recorded.
void noteFileCall(FileCallKind kind, int fd, const std::string& name = std::string(),
                  std::uint64_t offset = 0, const void* bytes = nullptr, std::size_t count = 0,
                  const std::string& from = std::string());

// True when the layer is to make new files under hidden temporary names, as
// it does on a host or file system that has no files without names.
bool namelessFilesRefused();
// True when, beyond that, a finished temporary is to be taken as one that
// cannot get its name without replacing another file's (no rename that
// refuses a taken name, no hard links), so new files are made under their
// own names, as on exFAT through FUSE.
bool renamingRefused();

// The largest a file of the board's may grow: 0x7FFFFFFF bytes, as its
// positions are the board's signed 32 bits.  The test build may set it
// lower (TB_LARGEST_FILE=N), so that a limit is met without gigabytes.
std::uint64_t largestFileSize();
