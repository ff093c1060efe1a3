#pragma once

#include <variant>

#include "engine/run_result.h"

// How the last ISP or verify command ended, as the program reads it: the SERIAL.TXT write-back
// and the front ends' exit codes come from here, never from the report text or the counters.
namespace kestrix::app {

enum class RunKind { Program, Verify, MsProgram, MsVerify };

// Succeeded and Failed are runs that showed a report; Refused is a command that a message box
// turned away before it wrote anything.
enum class RunOutcome { Succeeded, Failed, Refused };

// The refusals of the ISP and verify commands themselves.
enum class CommandRefusal {
    UnknownSystem,      // ISP_E1, and the verify command's twin
    NotEnabled,         // ISP_E2: ISP_Ena is not ticked (verify: the same)
    HardwareCode,       // ISP_E5: a code that needs the self driver
    MsNeedsPortDriver,  // ISP_E9: the Memory Stick side needs a Windows 9x port driver
    DriverNotLoaded,    // ISP_E3, ISP_E4, ISP_E6, "Can't Load the Driver" (shown in the report)
    NoDevice,           // "Error: Unknow error happen!!!" (Windows 2000 counts no device)
    SeveralDevices,     // ISP_E7
};

// The refusals of the preparation flows, before the engine runs.
enum class PreparationFailure {
    StringAddressFile,
    BmpMapFile,
    RomCodeFile,
    BmpMapOutsidePayload,  // verify: the BmpMap block does not fit into the coded payload
    SerialTxtUnreadable,   // SERIAL.TXT missing or unreadable
    SerialTxtNotCorrect,
    SerialTxtNotSaved,  // the advanced counter could not be written
    SerialTxtLocked,    // another copy held the lock past the wait
    YearTooSmall,
    Personalisation,  // the string address record places something outside the image
    Compatibility,    // the image does not fit the device's hardware
    LedgerNotWritten,  // the production ledger could not write the unit's row
};

// Which list the failure is from: none (a success), the command's, the preparation's, the
// programming and verify sequences' or the Memory Stick flow's.
using RunFailure = std::variant<std::monostate, CommandRefusal, PreparationFailure,
                                engine::EngineFailure, engine::MsFailure>;

struct RunResult {
    RunKind kind = RunKind::Program;
    RunOutcome outcome = RunOutcome::Refused;
    engine::Counted counted = engine::Counted::No;
    RunFailure failure;
    engine::ImageTransfer imageTransfer = engine::ImageTransfer::NothingSent;

    friend bool operator==(const RunResult&, const RunResult&) = default;
};

[[nodiscard]] RunResult Refusal(RunKind kind, CommandRefusal refusal);
[[nodiscard]] RunResult PreparationRefusal(RunKind kind, PreparationFailure failure);
[[nodiscard]] RunResult FromEngine(RunKind kind, const engine::EngineResult& result);
[[nodiscard]] RunResult FromMsFlow(RunKind kind, const engine::MsFlowResult& result);

// What an ISP run does with the serial number it reserved from SERIAL.TXT: gives it back when
// no image block was sent, advances the counter past it after a success, and otherwise leaves it
// used up (its image may be in the reader, so no other reader may get it).
enum class SerialFate { GiveBack, Advance, UsedUp };
[[nodiscard]] SerialFate SerialFateOf(const engine::EngineResult& result);

}  // namespace kestrix::app
