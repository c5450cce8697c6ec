// Reporting a POSIX call to the test build's recorder (file_calls.h).
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/file_calls.h"

inline std::uint64_t fileIdentity(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return 0;
    return (static_cast<std::uint64_t>(st.st_dev) << 40) ^ static_cast<std::uint64_t>(st.st_ino);
}

// fd may be -1 for a call on a name alone.  For a write, offset is where it
// began.
inline void noteFileCall(FileCallKind kind, int fd, const std::string& name = std::string(),
                         std::uint64_t offset = 0, const void* bytes = nullptr,
                         std::size_t count = 0, const std::string& from = std::string()) {
    if (!fileCallsRecorded()) return;
    FileCall call;
    call.kind = kind;
    call.file = fd >= 0 ? fileIdentity(fd) : 0;
    call.name = name;
    call.from = from;
    call.offset = offset;
    call.bytes = static_cast<const unsigned char*>(bytes);
    call.count = count;
    recordFileCall(call);
}
