#include "callerlog/log_tail.h"

#include "callerlog/session_lines.h"

namespace {

// The last records are read 64 at a time: one read of 4 KB holds a whole
// session of a caller, where a read per record cost three system calls.
constexpr std::size_t kBlockRecords = 64;

}  // namespace

const char* readLogTail(HFILE log, LogTail& tail, int nth) {
    ULONG position = 0;  // the file position, in 32 bits
    if (seekToOpenedEnd(log, &position) != NO_ERROR) return "EOF Error\n";
    tail.end = position;
    std::size_t lastBlock = 0;  // bytes of the block read last; the position is past it
    for (;;) {
        std::size_t block = kBlockRecords * kLogRecordSize;
        APIRET rc =
            DosSetFilePtr(log, -static_cast<LONG>(lastBlock + block), FILE_CURRENT, &position);
        if (rc == ERROR_NEGATIVE_SEEK) {
            // Less than a block lies before it: the position is then below
            // two blocks, so its 32 bits are the whole of it.
            block = (position - lastBlock) / kLogRecordSize * kLogRecordSize;
            if (block == 0) return "Seek error\n";  // the start reached before the separator
            rc = DosSetFilePtr(log, -static_cast<LONG>(lastBlock + block), FILE_CURRENT, &position);
        }
        if (rc != NO_ERROR) return "Seek error\n";
        std::vector<unsigned char> bytes(block);
        ULONG actual = 0;
        if (DosRead(log, bytes.data(), static_cast<ULONG>(block), &actual) != NO_ERROR ||
            actual != block)
            return "Read Error\n";
        position += actual;
        lastBlock = block;
        tail.bytes.insert(tail.bytes.begin(), bytes.begin(), bytes.end());
        tail.opening = findSeparatorFromEnd(tail.bytes.data(), tail.records(), nth);
        if (tail.opening < tail.records()) {
            tail.toEnd = tail.bytes.size() - lastBlock;
            return nullptr;
        }
    }
}
