#include "screening/noshow.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/text_file.h"

namespace {

// True when the list names the user; reads it from its start.
bool listNamesUser(TextFile& list, const char* user) {
    char line[kNoShowLineSize];
    while (readTextLine(list, line, sizeof line)) {
        std::size_t length = std::strlen(line);
        if (length > 0 && line[length - 1] == '\n') line[length - 1] = '\0';
        if (std::strcmp(line, user) == 0) return true;
    }
    return false;
}

}  // namespace

StepAnswer<std::uint8_t> findNoShowList(const RunState& state) {
    StepAnswer<std::uint8_t> answer{NoShowNone, {}};
    // The field holds at most 25 characters and its zero byte; a field that
    // lacks the zero byte is cut at its last byte, as a stored record is read.
    char user[kTextFieldSize] = {};
    std::memcpy(user, state.record.user, kTextFieldSize - 1);

    for (int n = 0; n < kNoShowLists; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "noshow.%d", n);
        TextFile list;
        if (!openTextFile(list, name)) continue;
        answer.text += std::string(name) + " opened\n";
        bool found = listNamesUser(list, user);
        closeTextFile(list);
        if (found) {
            answer.text += std::string("Found user in noshow file:") + name + "\n";
            answer.outcome = static_cast<std::uint8_t>(n);
            return answer;
        }
    }
    return answer;
}
