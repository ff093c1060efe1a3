/*
 * Maps each Command to its catalogue name and back through one table whose entries follow the
 * enum's order, so a name's index is its enum value.
 */
#include "reader/reader_config.h"

#include <algorithm>
#include <array>

namespace kestrix::reader {

namespace {

constexpr std::array<std::string_view, CommandCount> CommandNames = {
    "Inquiry",     "ReadDeviceInfo", "ReadBlocksAlt", "ReadBlocks",
    "WriteBlocks", "GetDeviceCount", "GetSlotCount",  "ReadFirmwareRevision",
    "JumpToIsp",   "GetIspStatus",   "WriteIspBlock",
};

}  // namespace

std::string_view CommandName(Command command) {
    return CommandNames[static_cast<std::size_t>(command)];
}

std::optional<Command> CommandFromName(std::string_view name) {
    const auto it = std::find(CommandNames.begin(), CommandNames.end(), name);
    if (it == CommandNames.end()) return std::nullopt;
    // For example, "ReadBlocks" sits at index 3 and gives Command::ReadBlocks; a name that differs
    // in any character, case included, gives nullopt.
    return static_cast<Command>(it - CommandNames.begin());
}

}  // namespace kestrix::reader
