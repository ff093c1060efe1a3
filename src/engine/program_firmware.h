#pragma once

#include <cstdint>

#include "engine/engine_run.h"

namespace kestrix::engine {

// Programs the image in the first `length` bytes of the image buffer into the selected device
// through the active transport: switches the device into ISP mode, sends the image in one
// program transfer and once more in one verify transfer, which the device compares with what
// it wrote; a verify the device does not confirm is retried from the program transfer, three
// attempts in all. Reports through the report text, a status dialog, error boxes and the
// counters: once the device is in ISP mode, the run counts one more in total and one more
// success or error. Returns how the run ended: its outcome, whether it counted, which failure
// ended it and whether an image block was sent.
[[nodiscard]] EngineResult ProgramFirmware(EngineContext& context, std::uint32_t length);

}  // namespace kestrix::engine
