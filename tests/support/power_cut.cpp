/*
 * Replays a recorded run on a model of the disk and lists what a power cut could leave. The model
 * keeps two views, the synced one and the current one, for each file's bytes and for the
 * directory's names, with the changes between them queued in order. It is filled by start from the
 * directory before the run, then step takes the calls from readRecord one at a time, and states
 * may be asked for after any of them.
 */
#include "support/power_cut.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/file_calls.h"
#include "platform/file_identity.h"
#include "support/test_util.h"

namespace tb {

namespace {

// Names as the run gave them, relative to its working directory.
std::string plainName(std::string name) {
    while (name.rfind("./", 0) == 0) name = name.substr(2);
    return name;
}

// Bytes between the old end and a write beyond it become zero: two bytes written at offset 5 of a
// 3-byte file give 7 bytes, with bytes 3 and 4 zero.
void applyChange(std::string& content, const Change& change) {
    if (change.resize) {
        content.resize(change.offset, '\0');
        return;
    }
    if (content.size() < change.offset + change.bytes.size())
        content.resize(change.offset + change.bytes.size(), '\0');
    content.replace(change.offset, change.bytes.size(), change.bytes);
}

void applyEntry(Names& names, const Entry& e) {
    if (e.kind == "unlink") {
        names.erase(e.name);
    } else {
        // A rename drops the old name and then points the new one at the file, replacing whatever
        // file had that name.
        if (e.kind == "rename") names.erase(e.from);
        names[e.name] = e.file;
    }
}

// The number the record gives the file (file_calls.h), on either host.
std::uint64_t identityOf(const std::string& path) {
    FileIdentity identity;
    if (queryFileIdentity(path.c_str(), &identity) != NO_ERROR) return 0;
    return fileCallIdentity(identity.device, identity.file);
}

}  // namespace

std::vector<Call> readRecord(const std::string& path) {
    std::vector<Call> calls;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // Splitting yields no field after a trailing tab, so short lines are padded to eight
        // fields before they are indexed.
        std::vector<std::string> f;
        std::stringstream fields(line);
        std::string field;
        while (std::getline(fields, field, '\t')) f.push_back(field);
        while (f.size() < 8) f.push_back("");
        Call c;
        c.kind = f[0];
        c.pid = std::atol(f[1].c_str());
        c.file = std::strtoull(f[2].c_str(), nullptr, 10);
        c.offset = std::strtoull(f[3].c_str(), nullptr, 10);
        c.name = plainName(f[5]);
        c.from = plainName(f[6]);
        // The bytes are recorded as pairs of hex digits, "4869" for "Hi"; an odd digit at the end
        // is dropped.
        for (std::size_t i = 0; i + 1 < f[7].size(); i += 2)
            c.bytes += static_cast<char>(std::stoi(f[7].substr(i, 2), nullptr, 16));
        calls.push_back(c);
    }
    return calls;
}

void DiskModel::start(const std::string& directory) {
    for (const std::string& name : namesIn(directory)) {
        // Names that share an identity share one FileModel, so a later write through either shows
        // under both.
        std::uint64_t id = identityOf(directory + "/" + name);
        files[id].synced = files[id].now = readFile(directory + "/" + name);
        synced[name] = now[name] = id;
    }
}

void DiskModel::step(const Call& c) {
    auto change = [this](const Entry& e) {
        applyEntry(now, e);
        unsynced.push_back(e);
    };
    if (c.kind == "create") {
        // A number that was already in use starts again as an empty file. Without a name the file
        // stays out of the directory until a link call gives it one.
        files[c.file] = FileModel{};
        if (!c.name.empty()) change({"link", c.name, "", c.file});
    } else if (c.kind == "write" || c.kind == "setsize") {
        Change change{c.kind == "setsize", c.offset, c.bytes};
        FileModel& f = files[c.file];
        applyChange(f.now, change);
        f.unsynced.push_back(change);
    } else if (c.kind == "sync") {
        FileModel& f = files[c.file];
        // Only the bytes become durable here; the file's name still waits for a syncdir.
        f.synced = f.now;
        f.unsynced.clear();
    } else if (c.kind == "link" || c.kind == "unlink" || c.kind == "rename") {
        change({c.kind, c.name, c.from, c.file});
    } else if (c.kind == "syncdir") {
        synced = now;
        unsynced.clear();
    }
}

std::vector<std::string> DiskModel::contents(std::uint64_t id, bool torn) const {
    const FileModel& f = files.at(id);
    std::vector<std::string> out;
    if (!torn) out.push_back(f.synced);
    std::string content = f.synced;
    for (const Change& change : f.unsynced) {
        if (torn && !change.resize) {
            std::uint64_t end = change.offset + change.bytes.size();
            // The first boundary strictly after the write's start, since a tear at the start would
            // keep nothing of it. A write of 1000 bytes at offset 100 is torn at 512 and 1024,
            // keeping 412 or 924 bytes.
            const std::uint64_t first = (change.offset / 512 + 1) * 512;
            for (std::uint64_t tear = first; tear < end; tear += 512) {
                // The second test keeps the last boundary whatever the spacing: with tearEvery
                // 2048, a first boundary of 512 and an end of 4200, the tears fall at 512, 2560
                // and 4096.
                if ((tear - first) % tearEvery != 0 && tear + 512 < end) continue;
                std::string part = content;
                applyChange(part, Change{false, change.offset,
                                         change.bytes.substr(0, tear - change.offset)});
                out.push_back(part);
            }
        }
        // Later changes build on this one in full, so a torn write always follows a complete
        // prefix.
        applyChange(content, change);
        if (!torn) out.push_back(content);
    }
    return out;
}

std::set<std::map<std::string, std::string>> DiskModel::states() const {
    std::set<std::map<std::string, std::string>> out;
    Names names = synced;
    for (std::size_t kept = 0;; ++kept) {
        // The files under these names (a file with two names has one
        // content), each in every form it can take; torn forms for one file
        // at a time, which is what a cut in the middle of one write leaves.
        std::map<std::uint64_t, std::vector<std::string>> namesOf;
        for (const auto& [name, id] : names) namesOf[id].push_back(name);
        std::map<std::uint64_t, std::vector<std::string>> whole, torn;
        for (const auto& [id, list] : namesOf) {
            // A file without a model counts as empty. It needs this one form, because an empty
            // list would leave the product below without any state.
            whole[id] = files.count(id) ? contents(id, false) : std::vector<std::string>{""};
            torn[id] = files.count(id) ? contents(id, true) : std::vector<std::string>{};
        }
        // Combines the forms of all named files, as each may have reached the disk independently:
        // two forms of one file and three of another give six states. Only tornFile draws from its
        // torn forms.
        auto product = [&](std::uint64_t tornFile) {
            std::vector<std::map<std::string, std::string>> partial = {{}};
            for (const auto& [id, list] : namesOf) {
                const std::vector<std::string>& forms = id == tornFile ? torn[id] : whole[id];
                std::vector<std::map<std::string, std::string>> next;
                for (const auto& state : partial)
                    for (const std::string& bytes : forms) {
                        auto more = state;
                        for (const std::string& name : list) more[name] = bytes;
                        next.push_back(more);
                    }
                partial = next;
            }
            out.insert(partial.begin(), partial.end());
        };
        product(0);
        for (const auto& [id, list] : namesOf)
            if (!torn[id].empty()) product(id);
        // The test comes after the products, so n unsynced entries give n + 1 rounds, from none
        // kept to all.
        if (kept == unsynced.size()) break;
        applyEntry(names, unsynced[kept]);
    }
    return out;
}

}  // namespace tb
