#pragma once

#include <vector>

#include "cli/cli_options.h"
#include "core/input_files.h"

namespace kestrix::cli {

// The paths kestrix-cli's options name, each with what the run will do with it, so that all
// of them are looked at before anything runs.
[[nodiscard]] std::vector<core::PathOption> PathOptionsOf(const CliOptions& options);

}  // namespace kestrix::cli
