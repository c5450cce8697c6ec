#include "platform/text_file.h"

#include <string>

#include "platform/path_resolve.h"
#include "platform/win32_system.h"

std::size_t readTextBytes(TextFile& file) {
    unsigned long n = 0;
    if (sysRead(sysHandleOf(file.fd), file.buffer.get(), static_cast<unsigned long>(file.capacity),
                &n) != 0)
        return 0;
    return n;
}

int openTextDescriptor(const char* name, std::uint64_t* size) {
    std::wstring wide = wideName(hostPath(name));
    if (wide.empty()) return -1;
    // Read while the board may write it, as the lists and the configuration are.
    SysHandle h = nullptr;
    if (sysCreateFile(wide, true, false, sysShareRead | sysShareWrite | sysShareDelete, false,
                      &h) != 0)
        return -1;
    // Only disk files: a device or a pipe under a list's name names nobody.
    int fd = sysIsDiskFile(h) && sysHandleSize(h, size) == 0 ? sysDescriptorFor(h) : -1;
    if (fd < 0) sysCloseHandle(h);
    return fd;
}

void closeTextFile(TextFile& file) {
    if (file.fd >= 0) sysCloseDescriptor(file.fd);
    file.fd = -1;
}
