/*
 * Builds an engine context from the system's device access, status log, counters and firmware
 * image bytes, then runs the programming or verify engine over the image's recorded length.
 */
#include "app/engine_dispatch.h"

#include <span>

#include "engine/program_firmware.h"
#include "engine/verify_firmware.h"

namespace kestrix::app {

engine::EngineResult RunEngine(System& system, EngineOperation operation) {
    // An unknown OS returns a default result without opening the device or calling any engine.
    if (system.app.osKind == core::OsKind::Unknown) return {};
    device::DeviceContext deviceContext = system.DeviceAccess();
    engine::EngineContext context{deviceContext, system.app.statusLog, system.app.counters,
                                  std::span<const std::uint8_t>(system.firmwareImage.bytes)};
    const std::uint32_t length = system.firmwareImage.length;
    return operation == EngineOperation::Program ? engine::ProgramFirmware(context, length)
                                                 : engine::VerifyFirmware(context, length);
}

}  // namespace kestrix::app
