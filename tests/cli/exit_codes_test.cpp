// The exit code of an isp or verify action comes from the command's result alone: a table over
// every failure of every list, so that no report line (reworded or not) can decide it.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "frontend/exit_codes.h"

namespace kestrix::frontend {
namespace {

using app::RunFailure;
using app::RunKind;
using app::RunOutcome;
using app::RunResult;

std::vector<RunFailure> EveryFailure() {
    using app::CommandRefusal;
    using app::PreparationFailure;
    using engine::EngineFailure;
    using engine::MsFailure;
    std::vector<RunFailure> failures;
    for (int i = 0; i <= static_cast<int>(CommandRefusal::SeveralDevices); ++i)
        failures.emplace_back(static_cast<CommandRefusal>(i));
    for (int i = 0; i <= static_cast<int>(PreparationFailure::Compatibility); ++i)
        failures.emplace_back(static_cast<PreparationFailure>(i));
    for (int i = 1; i <= static_cast<int>(EngineFailure::VerifyUnknownStatus); ++i)
        failures.emplace_back(static_cast<EngineFailure>(i));
    for (int i = 1; i <= static_cast<int>(MsFailure::JumpBackStatus); ++i)
        failures.emplace_back(static_cast<MsFailure>(i));
    return failures;
}

TEST(CommandExitCode, EveryFailureOfEveryListFailsTheCommand) {
    for (const RunKind kind :
         {RunKind::Program, RunKind::Verify, RunKind::MsProgram, RunKind::MsVerify}) {
        for (const RunFailure& failure : EveryFailure()) {
            SCOPED_TRACE(::testing::Message()
                         << "kind " << static_cast<int>(kind) << ", list " << failure.index());
            for (const RunOutcome outcome : {RunOutcome::Failed, RunOutcome::Refused}) {
                const RunResult run{.kind = kind, .outcome = outcome, .failure = failure};
                EXPECT_EQ(CommandExitCode(run), ExitCommandFailed);
            }
        }
        const RunResult success{.kind = kind, .outcome = RunOutcome::Succeeded};
        EXPECT_EQ(CommandExitCode(success), ExitOk);
    }
    // A command the dialog never ran has no result, and has not succeeded either.
    EXPECT_EQ(CommandExitCode(std::nullopt), ExitCommandFailed);
}

}  // namespace
}  // namespace kestrix::frontend
