#pragma once

#include <optional>

#include "app/run_result.h"

// The exit codes both front ends share, and the one a command's result gives.
namespace kestrix::frontend {

inline constexpr int ExitOk = 0;
inline constexpr int ExitCommandFailed = 1;
inline constexpr int ExitUsage = 2;
inline constexpr int ExitNoReader = 3;
// The ledger named with --ledger cannot be used (or this build has none): nothing ran.
inline constexpr int ExitLedger = 4;

// ExitOk for a command that succeeded, ExitCommandFailed for one that failed, was refused or
// never ran (no result). Read from the result alone: no report line decides it.
[[nodiscard]] constexpr int CommandExitCode(const std::optional<app::RunResult>& run) {
    return run && run->outcome == app::RunOutcome::Succeeded ? ExitOk : ExitCommandFailed;
}

}  // namespace kestrix::frontend
