#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "frontend/ledger_choice.h"

namespace kestrix::gui {

struct UpgradeOptions {
    std::optional<std::filesystem::path> worldFile;
    bool real = false;                  // run on the real Linux host instead of a simulated world
    std::optional<std::string> reader;  // --reader: the reader to work on
    std::filesystem::path workDir = ".";
    // When set, the tool answers message boxes itself, writes a picture of each visible window
    // into this directory after the actions and ends instead of waiting for the user.
    std::optional<std::filesystem::path> screenshotDir;
    std::vector<std::string> actions;  // kestrix-cli's actions, run in order after start-up
    // How long an ISP run waits for another copy's lock on SERIAL.TXT.
    std::chrono::milliseconds lockTimeout = std::chrono::seconds(120);
    frontend::LedgerChoice ledger;  // --ledger, --no-ledger, --station
};

struct ParsedUpgradeOptions {
    std::optional<UpgradeOptions> options;
    std::string error;  // set when options is empty and help is not asked for
    bool help = false;
    bool version = false;  // --version
};

// Reads the command line of kestrix-upgrade (without the program name).
[[nodiscard]] ParsedUpgradeOptions ParseUpgradeOptions(const std::vector<std::string>& arguments);

extern const std::string UpgradeUsage;

}  // namespace kestrix::gui
