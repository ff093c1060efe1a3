#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "app/unit_recorder.h"
#include "core/app_state.h"
#include "device/device_context.h"
#include "device/device_state.h"
#include "image/bmp_map_block.h"
#include "image/device_config.h"
#include "image/firmware_image.h"
#include "image/serial_counter.h"
#include "image/serial_file_lock.h"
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
    // How long an ISP run waits for another copy's lock on SERIAL.TXT, and the front end's
    // voice for the wait (its standard error); the run also shows the wait in the report area.
    image::SerialLockWait serialLockWait;
    // Set by the last ISP run when it failed after its image had reached the device: the serial
    // number that run used up, which no other reader will get. Empty otherwise.
    struct ConsumedSerial {
        std::string serial;  // the 12 characters
        std::string reason;  // the run's failure, as its report ends
    };
    std::optional<ConsumedSerial> consumedSerial;
    // The production ledger's recorder, given by a front end that keeps a ledger (not owned);
    // none: the runs are not recorded and run exactly as without a ledger.
    UnitRecorder* recorder = nullptr;
    // The text of the error box the current run showed last: its failure text in the ledger.
    // Cleared when an ISP or verify run begins.
    std::string runErrorText;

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
