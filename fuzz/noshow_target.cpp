// The no-show lists from arbitrary bytes.  The input is the user name field
// (its first 26 bytes, as the record holds them, zero-padded when shorter),
// then the lists noshow.0, noshow.1, ... separated by the byte 0x1E; a list
// with nothing after its separator is an empty file, and lists past the
// input's end are missing.
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "record/run_state.h"
#include "screening/noshow.h"
#include "targets.h"

namespace fuzz_noshow {

namespace {
constexpr const char* kTarget = "noshow";
constexpr std::uint8_t kListSeparator = 0x1E;
}  // namespace

int fuzzOne(const std::uint8_t* data, std::size_t size) {
    const std::string dir = tbfuzz::targetDir(kTarget);
    RunState state;
    std::size_t userBytes = size < kTextFieldSize ? size : kTextFieldSize;
    std::memcpy(state.record.user, data, userBytes);

    std::string lists[kNoShowLists];
    int count = 0;
    if (size > kTextFieldSize) {
        std::size_t begin = kTextFieldSize;
        for (count = 1; count <= kNoShowLists; ++count) {
            const void* found = std::memchr(data + begin, kListSeparator, size - begin);
            std::size_t end = found ? static_cast<const std::uint8_t*>(found) - data : size;
            lists[count - 1].assign(reinterpret_cast<const char*>(data) + begin, end - begin);
            if (!found || count == kNoShowLists) break;
            begin = end + 1;
        }
    }
    for (int n = 0; n < kNoShowLists; ++n) {
        const std::string path = dir + "/noshow." + std::to_string(n);
        if (n < count)
            tbfuzz::writeBytes(path, reinterpret_cast<const std::uint8_t*>(lists[n].data()),
                               lists[n].size());
        else
            tbfuzz::removeFile(path);
    }

    {
        tbfuzz::InDirectory here(dir);
        state.noShowIndex = findNoShowList(state).outcome;
    }
    const int index = state.noShowIndex;
    if (index == NoShowNone) return 0;
    FUZZ_CHECK(kTarget, index < count, "a list that does not exist names the user");
    // The user's name up to its zero byte (25 bytes at most) stands in that list.
    char user[kTextFieldSize] = {};
    std::memcpy(user, state.record.user, kTextFieldSize - 1);
    FUZZ_CHECK(kTarget, lists[index].find(user) != std::string::npos,
               "a list names a user that it does not hold");
    return 0;
}

}  // namespace fuzz_noshow
