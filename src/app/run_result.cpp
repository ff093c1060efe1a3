/*
 * Builds RunResult values from command refusals, preparation refusals and engine or Memory Stick
 * results, and decides what an ISP run does with its reserved serial number. Engine outcomes fold
 * into Succeeded or Failed, so only a command refusal can give Refused.
 */
#include "app/run_result.h"

namespace kestrix::app {

namespace {

RunOutcome OutcomeOf(engine::RunOutcome outcome) {
    // Any engine outcome other than Succeeded counts as Failed.
    return outcome == engine::RunOutcome::Succeeded ? RunOutcome::Succeeded : RunOutcome::Failed;
}

}  // namespace

RunResult Refusal(RunKind kind, CommandRefusal refusal) {
    // A driver that cannot be loaded is the one refusal the command writes into the report.
    const RunOutcome outcome =
        refusal == CommandRefusal::DriverNotLoaded ? RunOutcome::Failed : RunOutcome::Refused;
    return {.kind = kind, .outcome = outcome, .failure = refusal};
}

RunResult PreparationRefusal(RunKind kind, PreparationFailure failure) {
    // counted and imageTransfer keep their defaults, No and NothingSent.
    return {.kind = kind, .outcome = RunOutcome::Failed, .failure = failure};
}

RunResult FromEngine(RunKind kind, const engine::EngineResult& result) {
    RunResult run{.kind = kind,
                  .outcome = OutcomeOf(result.outcome),
                  .counted = result.counted,
                  .imageTransfer = result.imageTransfer};
    // A None failure leaves the variant at monostate, the form a success carries.
    if (result.failure != engine::EngineFailure::None) run.failure = result.failure;
    return run;
}

RunResult FromMsFlow(RunKind kind, const engine::MsFlowResult& result) {
    RunResult run{
        .kind = kind, .outcome = OutcomeOf(result.outcome), .imageTransfer = result.imageTransfer};
    if (result.failure != engine::MsFailure::None) run.failure = result.failure;
    return run;
}

SerialFate SerialFateOf(const engine::EngineResult& result) {
    // Checked before the outcome: a failed run that sent nothing gives its number back, one that
    // sent a block leaves it used up, and a successful one advances.
    if (result.imageTransfer == engine::ImageTransfer::NothingSent) return SerialFate::GiveBack;
    return result.outcome == engine::RunOutcome::Succeeded ? SerialFate::Advance
                                                           : SerialFate::UsedUp;
}

}  // namespace kestrix::app
