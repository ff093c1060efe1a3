#pragma once

#include "app/run_result.h"
#include "app/system.h"

namespace kestrix::app {

// The ISP preparation flow: restarts the report text with its banner, loads the firmware
// files DEVICE.TXT names, reads SERIAL.TXT and builds the serial number, personalises the
// image, checks image against hardware, programs the selected device through the active
// transport and, after a success, advances SERIAL.TXT (the result decides, see SerialFateOf).
// The command has opened the driver where the transport needs one. Returns how the run ended.
[[nodiscard]] RunResult RunIspFlow(System& system);

// The verify preparation flow: restarts the report text with its banner, loads the firmware
// files and verifies the selected device against the image through the active transport.
// Returns how the run ended.
[[nodiscard]] RunResult RunVerifyFlow(System& system);

}  // namespace kestrix::app
