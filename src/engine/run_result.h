#pragma once

// What a programming, verify or Memory Stick run tells its caller. The report text and the
// boxes are for people; everything the program decides after a run (the SERIAL.TXT write-back,
// a front end's exit code) reads these values instead.
namespace kestrix::engine {

enum class RunOutcome { Succeeded, Failed };

// Whether the run counted itself in the ISP counters (it reached ISP mode, so the total and
// either the successes or the errors grew by one). Only programming runs count.
enum class Counted { No, Yes };

// Whether any byte of the image may have reached the device: from the moment the first image
// block is handed to the transport, the run counts as having sent it, even when the transfer
// then fails.
enum class ImageTransfer { NothingSent, BlockSent };

// Where a programming or verify run failed: the opening of its transport, or one of the
// failures of the sequences (programming F1 to F10, verify V1 to V7; a verify run shares the
// names of the points it has in common with a programming run).
enum class EngineFailure {
    None,
    NotOpened,             // image length, transport opening or host limit: nothing sent
    JumpToIsp,             // F1, V1
    JumpStatusRequest,     // F2, V2
    JumpStatus,            // F3, V3: the device did not answer 0x9C
    ProgramTransfer,       // F4
    ProgramStatusRequest,  // F5
    ProgramStatus,         // F6: the device did not answer 0xA5
    VerifyTransfer,        // F7, V4
    VerifyStatusRequest,   // F8, V5
    VerifyMismatch,        // F9, V6: the third verify answered 0x33
    VerifyUnknownStatus,   // F10, V7: the third verify answered neither 0x5A nor 0x33
};

struct EngineResult {
    RunOutcome outcome = RunOutcome::Failed;
    Counted counted = Counted::No;
    EngineFailure failure = EngineFailure::NotOpened;
    ImageTransfer imageTransfer = ImageTransfer::NothingSent;

    friend bool operator==(const EngineResult&, const EngineResult&) = default;
};

// Where a Memory Stick run failed, by the steps of the flow.
enum class MsFailure {
    None,
    RomFile,                // the Memory Stick ROM file cannot be opened, measured or read
    Discovery,              // the first discovery found no device
    VerifyNotSupported,     // verify on an old 32K revision
    JumpControlBlock,       // the control block into the ISP code was not written
    JumpStatusRequest,      // the status after it could not be read
    JumpStatus,             // it was not 0x9C
    IspCodeDiscovery,       // the discovery of the ISP code failed
    Transfer,               // a block transfer or the status after it failed
    NotAccepted,            // no attempt was answered 0xA5
    JumpBackControlBlock,   // the control block back to the 32K firmware was not written
    JumpBackStatusRequest,  // the status after it could not be read
    JumpBackStatus,         // it was not 0x9C
};

struct MsFlowResult {
    RunOutcome outcome = RunOutcome::Failed;
    MsFailure failure = MsFailure::None;
    ImageTransfer imageTransfer = ImageTransfer::NothingSent;

    friend bool operator==(const MsFlowResult&, const MsFlowResult&) = default;
};

}  // namespace kestrix::engine
