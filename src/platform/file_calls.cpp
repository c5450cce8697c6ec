// The record of file calls, the same for every host (file_calls.h).
#include "platform/file_calls.h"

void noteFileCall(FileCallKind kind, int fd, const std::string& name, std::uint64_t offset,
                  const void* bytes, std::size_t count, const std::string& from) {
    if (!fileCallsRecorded()) return;
    FileCall call;
    call.kind = kind;
    call.file = fd >= 0 ? fileCallIdentity(fd) : 0;
    call.name = name;
    call.from = from;
    call.offset = offset;
    call.bytes = static_cast<const unsigned char*>(bytes);
    call.count = count;
    recordFileCall(call);
}
