#include "platform/handles.h"

#include <mutex>
#include <vector>

namespace {

// Indexed by descriptor; the handle is the descriptor's number.
std::mutex tableMutex;
std::vector<OpenHandle> table;

bool known(HFILE handle) { return handle < table.size() && table[handle].fd >= 0; }

}  // namespace

APIRET registerHandle(const OpenHandle& entry, HFILE* handle) {
    if (entry.fd < 0)
        return ERROR_INVALID_HANDLE;
    std::lock_guard<std::mutex> guard(tableMutex);
    auto index = static_cast<std::size_t>(entry.fd);
    if (index >= table.size())
        table.resize(index + 1);
    table[index] = entry;
    *handle = static_cast<HFILE>(entry.fd);
    return NO_ERROR;
}

APIRET findHandle(HFILE handle, OpenHandle* entry) {
    std::lock_guard<std::mutex> guard(tableMutex);
    if (!known(handle))
        return ERROR_INVALID_HANDLE;
    *entry = table[handle];
    return NO_ERROR;
}

APIRET updateHandle(HFILE handle, const OpenHandle& entry) {
    std::lock_guard<std::mutex> guard(tableMutex);
    if (!known(handle) || table[handle].fd != entry.fd)
        return ERROR_INVALID_HANDLE;
    table[handle] = entry;
    return NO_ERROR;
}

APIRET releaseHandle(HFILE handle, OpenHandle* entry) {
    std::lock_guard<std::mutex> guard(tableMutex);
    if (!known(handle))
        return ERROR_INVALID_HANDLE;
    *entry = table[handle];
    table[handle] = OpenHandle{};
    return NO_ERROR;
}
