#pragma once

#include <string>

#include "app/run_result.h"
#include "app/system.h"
#include "app/unit_recorder.h"
#include "image/firmware_image.h"

// What the flows tell the recorder, gathered from the System: the selected reader as it
// answered, the image's digests and the failure text of a run.
namespace kestrix::app {

// The selected reader before the run: USB path, serial number, VID:PID, firmware revision.
[[nodiscard]] UnitReader SelectedReader(const System& system);

// The SHA-256 of the image's bytes, as 64 lower-case hex digits.
[[nodiscard]] std::string ImageSha256(const image::FirmwareImage& firmware);

// The run's failure as it showed it: the last error box of the run, else the report's last
// line; empty after a success.
[[nodiscard]] std::string FailureTextOf(const System& system, const RunResult& result);

// Records a run that begun no unit, at its end, when the System has a recorder.
void RecordWholeRun(System& system, const UnitFacts& facts, const RunResult& result);

}  // namespace kestrix::app
