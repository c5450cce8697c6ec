// The test build's hooks (src/platform/file_calls.h), linked into
// tallyback-traced only.
//  - TB_RECORD=path: every call that changes a file or a directory is
//    appended to path, one line each, fields separated by tabs:
//      kind pid file offset count name from hex-bytes
//    kind is the FileCallKind's name, pid the recording process, file a
//    number naming the file.
//  - TB_NAMED_TEMPORARIES=1: new files are made under temporary names;
//    =2: under their own names, filled in place, as where a temporary
//    could be named only by replacing another file.
//  - TB_LARGEST_FILE=N: the largest a file of the board's may grow, in
//    bytes, instead of 2 GiB.
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <string>

#include "platform/file_calls.h"

namespace {

const char* recordPath() {
    static const char* path = std::getenv("TB_RECORD");
    return path != nullptr && path[0] != '\0' ? path : nullptr;
}

const char* kindName(FileCallKind kind) {
    switch (kind) {
    case FileCallKind::create: return "create";
    case FileCallKind::write: return "write";
    case FileCallKind::sync: return "sync";
    case FileCallKind::setSize: return "setsize";
    case FileCallKind::link: return "link";
    case FileCallKind::rename: return "rename";
    case FileCallKind::unlink: return "unlink";
    case FileCallKind::syncDirectory: return "syncdir";
    case FileCallKind::close: return "close";
    }
    return "?";
}

long processId() {
#ifndef _WIN32
    return static_cast<long>(::getpid());
#else
    return static_cast<long>(GetCurrentProcessId());
#endif
}

}  // namespace

bool fileCallsRecorded() { return recordPath() != nullptr; }

void recordFileCall(const FileCall& call) {
    static const char hex[] = "0123456789abcdef";
    std::string line = std::string(kindName(call.kind)) + "\t" + std::to_string(processId()) +
                       "\t" + std::to_string(call.file) + "\t" + std::to_string(call.offset) +
                       "\t" + std::to_string(call.count) + "\t" + call.name + "\t" + call.from +
                       "\t";
    for (std::size_t i = 0; i < call.count; ++i) {
        line += hex[call.bytes[i] >> 4];
        line += hex[call.bytes[i] & 15];
    }
    line += '\n';
#ifndef _WIN32
    // One write per line, appended: a killed run leaves whole lines only,
    // and two runs recording into one file never mix their lines.
    int fd = ::open(recordPath(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    (void)!::write(fd, line.data(), line.size());
    ::close(fd);
#else
    // Appending access alone, and the file held to this process while it
    // appends: Wine puts an appended write at the end as a seek and a write,
    // so two runs appending at once could mix a long line (a statistics
    // file's write is 264 KB of hex) with another's.  A run that finds the
    // record held waits for it, a few seconds at most.
    HANDLE out = INVALID_HANDLE_VALUE;
    for (int tries = 0; tries < 5000 && out == INVALID_HANDLE_VALUE; ++tries) {
        out = CreateFileA(recordPath(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (out == INVALID_HANDLE_VALUE && GetLastError() != ERROR_SHARING_VIOLATION) return;
        if (out == INVALID_HANDLE_VALUE) Sleep(1);
    }
    if (out == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(out, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(out);
#endif
}

bool namelessFilesRefused() {
    const char* value = std::getenv("TB_NAMED_TEMPORARIES");
    return value != nullptr && (value[0] == '1' || value[0] == '2');
}

bool renamingRefused() {
    const char* value = std::getenv("TB_NAMED_TEMPORARIES");
    return value != nullptr && value[0] == '2';
}

std::uint64_t largestFileSize() {
    const char* value = std::getenv("TB_LARGEST_FILE");
    return value != nullptr && value[0] != '\0' ? std::strtoull(value, nullptr, 10) : 0x7FFFFFFF;
}
