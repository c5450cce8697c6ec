/*
 * Reads every no-show list into a set of its lines, then answers for each record by lookup,
 * without opening the files again.
 */
#include "screening/noshow_lists.h"

#include <cstdio>
#include <cstring>

#include "platform/text_file.h"

NoShowLists loadNoShowLists() {
    NoShowLists lists;
    for (int n = 0; n < kNoShowLists; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "noshow.%d", n);
        TextFile list;
        if (!openTextFile(list, name)) continue;
        // Read in the pieces findNoShowList compares, one line each.
        char line[kNoShowLineSize];
        while (readTextLine(list, line, sizeof line)) {
            std::size_t length = std::strlen(line);
            if (length > 0 && line[length - 1] == '\n') line[length - 1] = '\0';
            // A blank line is kept as an empty name, which matches a record whose user is empty.
            lists.names[n].insert(line);
        }
        closeTextFile(list);
    }
    return lists;
}

std::uint8_t noShowListOf(const NoShowLists& lists, const CallRecord& record) {
    // As findNoShowList: the field up to its zero byte, at most 25 characters.
    char user[kTextFieldSize] = {};
    // The last byte is not copied and stays zero, so the name always ends.
    std::memcpy(user, record.user, kTextFieldSize - 1);
    const std::string name = user;
    // Lowest number first: a user in lists 2 and 5 gets 2.
    for (int n = 0; n < kNoShowLists; ++n)
        if (!lists.names[n].empty() && lists.names[n].count(name) > 0)
            return static_cast<std::uint8_t>(n);
    return NoShowNone;
}
