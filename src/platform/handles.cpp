/*
 * Keeps the open handles in one table indexed by descriptor, with every access to it under
 * tableMutex. registerHandle fills a slot, findHandle copies it out, and changes go back through
 * updateHandle or the two narrower setters. releaseHandle empties the slot and hands the
 * descriptor back without closing it. A slot whose fd is negative counts as no handle.
 */
#include "platform/handles.h"

#include <mutex>
#include <vector>

namespace {

// Indexed by descriptor; the handle is the descriptor's number.
std::mutex tableMutex;
std::vector<OpenHandle> table;

}  // namespace

APIRET registerHandle(int fd, bool canRead, bool canWrite, HFILE* handle) {
    if (fd < 0) return ERROR_INVALID_HANDLE;
    std::lock_guard<std::mutex> guard(tableMutex);
    auto index = static_cast<std::size_t>(fd);
    // Slots skipped by the growth get fd -1: with three slots and fd 7, handles 3 to 6 stay
    // invalid.
    if (index >= table.size()) table.resize(index + 1);
    OpenHandle entry;
    entry.fd = fd;
    entry.canRead = canRead;
    entry.canWrite = canWrite;
    // The whole slot is replaced, so a reused descriptor starts at position 0 with no pending
    // name.
    table[index] = entry;
    *handle = static_cast<HFILE>(fd);
    return NO_ERROR;
}

APIRET findHandle(HFILE handle, OpenHandle* entry) {
    std::lock_guard<std::mutex> guard(tableMutex);
    if (handle >= table.size() || table[handle].fd < 0) return ERROR_INVALID_HANDLE;
    *entry = table[handle];
    return NO_ERROR;
}

APIRET updateHandle(HFILE handle, const OpenHandle& entry) {
    std::lock_guard<std::mutex> guard(tableMutex);
    if (handle >= table.size() || table[handle].fd < 0 || table[handle].fd != entry.fd)
        return ERROR_INVALID_HANDLE;
    table[handle] = entry;
    return NO_ERROR;
}

APIRET setHandlePosition(HFILE handle, std::uint64_t position) {
    std::lock_guard<std::mutex> guard(tableMutex);
    if (handle >= table.size() || table[handle].fd < 0) return ERROR_INVALID_HANDLE;
    table[handle].position = position;
    return NO_ERROR;
}

APIRET forgetOpenedSize(HFILE handle) {
    std::lock_guard<std::mutex> guard(tableMutex);
    if (handle >= table.size() || table[handle].fd < 0) return ERROR_INVALID_HANDLE;
    table[handle].openedSizeKnown = false;
    return NO_ERROR;
}

APIRET releaseHandle(HFILE handle, int* fd) {
    std::lock_guard<std::mutex> guard(tableMutex);
    if (handle >= table.size() || table[handle].fd < 0) return ERROR_INVALID_HANDLE;
    *fd = table[handle].fd;
    table[handle] = OpenHandle{};
    return NO_ERROR;
}

APIRET startTransfer(HFILE handle, const void* buffer, ULONG count, ULONG* actual, bool writing,
                     OpenHandle* entry) {
    // *entry is a copy taken under a lock that is already released here, so changing it leaves the
    // table as it was.
    APIRET rc = findHandle(handle, entry);
    if (rc != NO_ERROR) return rc;
    // A null buffer passes when count is 0.
    if (actual == nullptr || (buffer == nullptr && count != 0)) return ERROR_INVALID_PARAMETER;
    *actual = 0;
    if (!(writing ? entry->canWrite : entry->canRead)) return ERROR_ACCESS_DENIED;
    return NO_ERROR;
}
