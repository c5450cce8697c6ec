/*
 * Sets up a temporary directory tree for one node, starts the programs in it and reports what
 * changed on disk. The constructor makes the directories and writes the configuration, so caller
 * logs can be written and runs started straight afterwards. Each run works in the work directory
 * and takes its clock from the node unless its prefix names one. Snapshots taken before and after
 * a run go to differences(), which returns an empty string when nothing changed.
 */
#include "support/node.h"

#include <algorithm>
#include <filesystem>

namespace tb {

Node::Node(const std::string& line221) {
    namespace fs = std::filesystem;
    fs::create_directories(board);
    fs::create_directories(work);
    // Failing to set permissions is tolerated, while failing to create the directories above
    // throws.
    std::error_code ignored;
    fs::permissions(root.path, fs::perms(0755), ignored);
    fs::permissions(board, fs::perms(0755), ignored);
    fs::permissions(work, fs::perms::all, ignored);
    // The path stops short of the node number, which callerLogOf() appends: node 2 logs to
    // CALLER2.
    configure(board + "/CALLER", line221);
}

void Node::configure(const std::string& line30, const std::string& line221) const {
    writeFile(pcbdat, boardConfig(line30, line221));
}

void Node::writeCallerLog(int node, const std::vector<std::string>& lines) const {
    writeFile(callerLogOf(node), callerLog(lines));
}

std::string Node::read(const std::string& name) const { return readFile(workFile(name)); }

bool Node::has(const std::string& name) const { return fileExists(workFile(name)); }

std::set<std::string> Node::workFiles() const {
    std::set<std::string> names;
    std::error_code ignored;
    for (const auto& e : std::filesystem::directory_iterator(work, ignored))
        names.insert(e.path().filename().string());
    return names;
}

std::map<std::string, std::string> Node::snapshot() const {
    std::map<std::string, std::string> files;
    std::error_code ignored;
    // The error_code overloads keep the walk from throwing; an error in advancing ends it with
    // what was gathered so far.
    for (auto it = std::filesystem::recursive_directory_iterator(root.path, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        std::string path = it->path().string();
        files[path] = it->is_directory(ignored) ? "<dir>" : readFile(path);
    }
    return files;
}

namespace {

// prefix, and clock after it where prefix sets no clock of its own.
std::vector<std::string> withClock(const std::vector<std::string>& prefix,
                                   const std::vector<std::string>& clock) {
    std::vector<std::string> words = prefix;
    // The clock goes last, next to the program, so that a prefix such as prlimit wraps the clock
    // command too. Only a word equal to kFaketime counts as a clock.
    if (std::find(prefix.begin(), prefix.end(), std::string(kFaketime)) == prefix.end())
        words.insert(words.end(), clock.begin(), clock.end());
    return words;
}

}  // namespace

RunOptions Node::options(int node, const std::vector<std::string>& prefix,
                         const std::vector<std::string>& env) const {
    RunOptions o;
    o.cwd = work;
    o.env = {"PCBDAT=" + pcbdat, "PCBNODE=" + std::to_string(node)};
    o.env.insert(o.env.end(), env.begin(), env.end());
    o.prefix = withClock(prefix, clock);
    return o;
}

RunResult Node::run(int node, const std::vector<std::string>& prefix,
                    const std::vector<std::string>& env) const {
    return runProgram(options(node, prefix, env));
}

RunResult Node::view(const std::vector<std::string>& args, const std::vector<std::string>& prefix,
                     const std::vector<std::string>& env) const {
    RunOptions o;
    o.cwd = work;
    // Unlike options(), this adds neither PCBDAT nor PCBNODE, so a caller that needs them passes
    // them in env.
    o.env = env;
    o.program = TALLYBACK_BIN_STATS;
    o.args = args;
    o.prefix = withClock(prefix, clock);
    return runProgram(o);
}

std::string differences(const std::map<std::string, std::string>& before,
                        const std::map<std::string, std::string>& after) {
    std::string out;
    for (const auto& [path, bytes] : before) {
        auto it = after.find(path);
        if (it == after.end()) {
            out += path + ": gone\n";
        } else if (it->second != bytes) {
            // When one content is the start of the other, this stops at the shorter length: "abc"
            // against "abcd" gives byte 3, size 3 -> 4.
            std::size_t at = 0;
            while (at < bytes.size() && at < it->second.size() && bytes[at] == it->second[at]) ++at;
            out += path + ": differs from byte " + std::to_string(at) + " (size " +
                   std::to_string(bytes.size()) + " -> " + std::to_string(it->second.size()) +
                   ")\n";
        }
    }
    for (const auto& [path, bytes] : after)
        if (!before.count(path)) out += path + ": new\n";
    return out;
}

}  // namespace tb
