#pragma once

#include <filesystem>
#include <optional>
#include <utility>

#include "core/app_state.h"
#include "device/device_context.h"
#include "device/device_state.h"
#include "image/bmp_map_block.h"
#include "image/device_config.h"
#include "image/firmware_image.h"
#include "image/serial_counter.h"
#include "platform/host.h"

namespace kestrix::app {

// All process-wide state of the tool, once. A front end creates one per run; a test
// creates a fresh one per case. Large (the pass-through buffer lives here), so create it
// on the heap.
class System {
  public:
    System(platform::Host& host, std::filesystem::path workDir)
        : host(host), workDir(std::move(workDir)) {}
    System(const System&) = delete;
    System& operator=(const System&) = delete;

    platform::Host& host;
    std::filesystem::path workDir;  // holds DEVICE.TXT, SERIAL.TXT and the firmware files
    core::AppState app;
    device::DeviceState device;
    image::DeviceConfig deviceConfig;
    image::FirmwareImage firmwareImage;
    image::BmpMapBlock bmpMapBlock{};
    image::SerialCounter serialCounter;
    // The counter a device was programmed with when SERIAL.TXT could not be written back
    // afterwards: the file still holds that number, so it must not be handed out again.
    std::optional<image::SerialCounter> unsavedSerial;

    // What device code is given: the host, the transport settings of the application
    // state, the configuration and the device state.
    [[nodiscard]] device::DeviceContext DeviceAccess() {
        return device::DeviceContext{host, device::SettingsOf(app), deviceConfig, device};
    }

    // Takes over what device code found for the application state: the hardware code text
    // of the device identified last, when one was.
    void TakeDeviceFindings() {
        if (device.hardwareCodeText)
            app.hardwareCodeText = *std::exchange(device.hardwareCodeText, {});
    }
};

}  // namespace kestrix::app
