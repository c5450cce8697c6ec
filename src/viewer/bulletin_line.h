// The board screens' lines (the last-callers and the top-callers
// bulletins): cells side by side in the board's @X colour codes, a
// background and a foreground as hex digits, CR LF at the end.
#pragma once

#include <string>
#include <vector>

inline constexpr const char* kBulletinTitleColor = "0B";
inline constexpr const char* kBulletinHeadColor = "0E";
inline constexpr const char* kBulletinRuleColor = "03";
inline constexpr const char* kBulletinUserColor = "0F";
inline constexpr const char* kBulletinPlainColor = "07";

struct BulletinCell {
    const char* color;
    std::string text;
    std::size_t width;
    bool right = false;
};

// One line of cells, blank-separated; trailing blanks dropped.
std::string bulletinLine(const std::vector<BulletinCell>& cells, bool color);
