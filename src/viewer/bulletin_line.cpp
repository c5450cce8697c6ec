/*
 * Pads and joins the cells, trims the end, and returns a coloured line to the plain colour.
 */
#include "viewer/bulletin_line.h"

std::string bulletinLine(const std::vector<BulletinCell>& cells, bool color) {
    std::string out;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const BulletinCell& c = cells[i];
        if (i > 0) out += ' ';
        if (color) out += std::string("@X") + c.color;
        // Text wider than its cell is kept whole; the test stops the unsigned subtraction from
        // wrapping.
        std::string pad(c.width > c.text.size() ? c.width - c.text.size() : 0, ' ');
        out += c.right ? pad + c.text : c.text + pad;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    if (color) out += std::string("@X") + kBulletinPlainColor;
    return out + "\r\n";
}
