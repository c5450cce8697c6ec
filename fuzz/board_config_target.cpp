// The board configuration file from arbitrary bytes: readBoardConfig takes
// the caller log's base from the 30th read and the credit divisor from the
// 221st, however the file is made.
#include <string>

#include "fuzz_support.h"
#include "run/settings.h"
#include "targets.h"

namespace fuzz_board_config {

namespace {
constexpr const char* kTarget = "board_config";
constexpr std::int16_t kNode = -12;  // the widest node text: a sign and digits
}  // namespace

int fuzzOne(const std::uint8_t* data, std::size_t size) {
    Settings settings;
    settings.boardConfigPath = tbfuzz::targetDir(kTarget) + "/board.dat";
    tbfuzz::writeBytes(settings.boardConfigPath, data, size);

    bool opened = readBoardConfig(settings, kNode);  // prints nothing
    FUZZ_CHECK(kTarget, opened, "an existing configuration file was not opened");
    const std::string node = std::to_string(kNode);
    const std::string& name = settings.callerLogName;
    FUZZ_CHECK(kTarget,
               name.size() >= node.size() &&
                   name.compare(name.size() - node.size(), node.size(), node) == 0,
               "the caller-log name does not end in the node number");
    // A read takes at most 255 characters, and the last of them is dropped.
    FUZZ_CHECK(kTarget, name.size() - node.size() <= 254, "the caller-log base is too long");
    FUZZ_CHECK(kTarget, settings.creditDivisor != 0, "a credit divisor of 0");
    return 0;
}

}  // namespace fuzz_board_config
