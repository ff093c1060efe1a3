#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "frontend/front_end_options.h"

namespace kestrix::cli {

struct CliOptions {
    std::optional<std::filesystem::path> worldFile;
    bool real = false;  // run on the real host (Linux or Windows) instead of a simulated world
    // With `real` on Windows: run on a system after Windows XP with XP's rules.
    bool allowLaterWindows = false;
    bool listDrives = false;            // with `real`: print the drive letters and end
    std::optional<std::string> reader;  // --reader: the reader to work on (see ResolveReader)
    std::filesystem::path workDir = ".";
    bool json = false;
    std::optional<std::filesystem::path> stateFile;
    std::optional<std::filesystem::path> traceFile;
    std::vector<std::string> actions;
    // How long an ISP run waits for another copy's lock on SERIAL.TXT.
    std::chrono::milliseconds lockTimeout = std::chrono::seconds(120);
};

struct ParsedOptions {
    std::optional<CliOptions> options;
    std::string error;  // set when options is empty
    bool help = false;
};

[[nodiscard]] ParsedOptions ParseCliOptions(const std::vector<std::string>& arguments);

using frontend::ActionHelp;
using frontend::IsKnownAction;
using frontend::ParseLockTimeout;

extern const std::string CliUsage;

}  // namespace kestrix::cli
