// The file's number in the record of file calls (file_calls.h).
#include <sys/stat.h>

#include "platform/file_calls.h"

std::uint64_t fileCallIdentity(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return 0;
    return fileCallIdentity(static_cast<std::uint64_t>(st.st_dev),
                            static_cast<std::uint64_t>(st.st_ino));
}
