#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "cli/cli_options.h"
#include "core/input_files.h"

namespace kestrix::cli {

// The paths kestrix-cli's options name, each with what the run will do with it, so that all
// of them are looked at before anything runs.
[[nodiscard]] std::vector<core::PathOption> PathOptionsOf(const CliOptions& options);

// The same for any command that takes --world, --workdir, --state and --trace.
[[nodiscard]] std::vector<core::PathOption> SessionPathOptions(
    const std::optional<std::filesystem::path>& worldFile, const std::filesystem::path& workDir,
    const std::optional<std::filesystem::path>& stateFile,
    const std::optional<std::filesystem::path>& traceFile);

}  // namespace kestrix::cli
