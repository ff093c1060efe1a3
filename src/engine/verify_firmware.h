#pragma once

#include <cstdint>

#include "engine/engine_run.h"

namespace kestrix::engine {

// Asks the selected device whether the firmware it holds matches the image in the first
// `length` bytes of the image buffer, without programming: switches it into ISP mode and
// sends the image in one verify transfer, three transfers in all while the device does not
// confirm. Reports through the report text, a status dialog and error boxes; the counters
// are left alone. Returns how the run ended (never counted).
[[nodiscard]] EngineResult VerifyFirmware(EngineContext& context, std::uint32_t length);

}  // namespace kestrix::engine
