// The programs' hooks: nothing recorded, nothing steered (file_calls.h).
// This file defines exactly the hooks of tests/hooks/platform_hooks_on.cpp.
#include "platform/file_calls.h"

bool fileCallsRecorded() { return false; }
void recordFileCall(const FileCall&) {}
bool namelessFilesRefused() { return false; }
bool renamingRefused() { return false; }
std::uint64_t largestFileSize() { return 0x7FFFFFFF; }
