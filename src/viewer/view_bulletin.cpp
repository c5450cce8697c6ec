#include "viewer/view_bulletin.h"

#include "viewer/call_text.h"

namespace {

std::string screenText(const std::string& bytes, std::size_t width) {
    std::string text = fitField(bytes, width);
    for (char& c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) c = '?';
    }
    return text;
}

std::string line(const std::string& text) {
    std::string cut = text.substr(0, kBulletinWidth);
    while (!cut.empty() && cut.back() == ' ') cut.pop_back();
    return cut + "\r\n";
}

}  // namespace

std::string renderBulletin(const StatsFile& file, int last) {
    std::vector<const CallRecord*> callers;
    for (auto it = file.calls.rbegin(); it != file.calls.rend(); ++it) {
        if (callers.size() >= static_cast<std::size_t>(last)) break;
        if (it->record.type == Caller) callers.push_back(&it->record);
    }
    std::string out;
    std::string title = callers.size() == 1 ? "The last caller" : formatText("The last %zu callers", callers.size());
    out += line(std::string((kBulletinWidth - title.size()) / 2, ' ') + title);
    out += line("");
    out += line(formatText("%-8s %-5s %5s %-25s %-25s %6s", "Date", "Time", "Node", "User",
                           "Location", "Rate"));
    out += line(formatText("%s %s %s %s %s %s", std::string(8, '-').c_str(),
                           std::string(5, '-').c_str(), std::string(5, '-').c_str(),
                           std::string(25, '-').c_str(), std::string(25, '-').c_str(),
                           std::string(6, '-').c_str()));
    for (const CallRecord* r : callers) {
        out += line(formatText("%-8.8s %-5.5s %5d %s %s %6d", callDateText(r->startDate).c_str(),
                               callTimeText(r->startTime).c_str(), r->node,
                               screenText(r->user, 25).c_str(), screenText(r->location, 25).c_str(),
                               r->connectRate));
    }
    if (callers.empty()) out += line("No calls yet.");
    return out;
}
