// The file's number in the record of file calls (file_calls.h): the
// descriptor's own number would not match the file that the replay finds
// under a name, nor tell apart two runs' files.
#include "platform/file_calls.h"
#include "platform/win32_system.h"

std::uint64_t fileCallIdentity(int fd) {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    if (sysHandleIdentity(sysHandleOf(fd), &volume, &index) != 0) return 0;
    return fileCallIdentity(volume, index);
}
