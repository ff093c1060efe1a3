// What an ISP run does with its serial number follows from the engine's result alone: a table
// over every failure of the sequences, with and without an image block sent.
#include <gtest/gtest.h>

#include <string>

#include "app/run_result.h"

namespace kestrix::app {
namespace {

using engine::EngineFailure;
using engine::ImageTransfer;

// Eleven failures; None is left out because it belongs only to the success case at the end.
constexpr EngineFailure EveryFailure[] = {
    EngineFailure::NotOpened,           EngineFailure::JumpToIsp,
    EngineFailure::JumpStatusRequest,   EngineFailure::JumpStatus,
    EngineFailure::ProgramTransfer,     EngineFailure::ProgramStatusRequest,
    EngineFailure::ProgramStatus,       EngineFailure::VerifyTransfer,
    EngineFailure::VerifyStatusRequest, EngineFailure::VerifyMismatch,
    EngineFailure::VerifyUnknownStatus,
};

// For every failure, the fate depends on imageTransfer alone: NothingSent gives GiveBack and
// BlockSent gives UsedUp. For example, JumpToIsp with a block sent still uses up the number.
TEST(SerialFate, FollowsTheResultNotTheReport) {
    for (const EngineFailure failure : EveryFailure) {
        // Labels any failing expectation with the failure's numeric value, so the failing loop
        // case can be told apart.
        SCOPED_TRACE(static_cast<int>(failure));
        for (const ImageTransfer sent : {ImageTransfer::NothingSent, ImageTransfer::BlockSent}) {
            const engine::EngineResult result{
                .outcome = engine::RunOutcome::Failed, .failure = failure, .imageTransfer = sent};
            EXPECT_EQ(SerialFateOf(result), sent == ImageTransfer::NothingSent
                                                ? SerialFate::GiveBack
                                                : SerialFate::UsedUp);
            const RunResult run = FromEngine(RunKind::Program, result);
            EXPECT_EQ(run.outcome, RunOutcome::Failed);
            // FromEngine carries the engine failure over unchanged, wrapped in a RunFailure.
            EXPECT_EQ(run.failure, RunFailure{failure});
        }
    }
    // A success advances the serial rather than using it up, and its counted value passes through
    // to the run.
    const engine::EngineResult success{.outcome = engine::RunOutcome::Succeeded,
                                       .counted = engine::Counted::Yes,
                                       .failure = EngineFailure::None,
                                       .imageTransfer = ImageTransfer::BlockSent};
    EXPECT_EQ(SerialFateOf(success), SerialFate::Advance);
    const RunResult run = FromEngine(RunKind::Program, success);
    EXPECT_EQ(run.outcome, RunOutcome::Succeeded);
    EXPECT_EQ(run.counted, engine::Counted::Yes);
    // A default RunFailure is the "no failure" value.
    EXPECT_EQ(run.failure, RunFailure{});
}

// Six refusals give Refused. DriverNotLoaded gives Failed instead, and so does a RomCodeFile
// preparation failure.
TEST(RunResult, OnlyTheDriverFailureOfTheCommandShowsAReport) {
    for (const CommandRefusal refusal :
         {CommandRefusal::UnknownSystem, CommandRefusal::NotEnabled, CommandRefusal::HardwareCode,
          CommandRefusal::MsNeedsPortDriver, CommandRefusal::NoDevice,
          CommandRefusal::SeveralDevices}) {
        EXPECT_EQ(Refusal(RunKind::Verify, refusal).outcome, RunOutcome::Refused);
    }
    EXPECT_EQ(Refusal(RunKind::Verify, CommandRefusal::DriverNotLoaded).outcome,
              RunOutcome::Failed);
    EXPECT_EQ(PreparationRefusal(RunKind::Program, PreparationFailure::RomCodeFile).outcome,
              RunOutcome::Failed);
}

}  // namespace
}  // namespace kestrix::app
