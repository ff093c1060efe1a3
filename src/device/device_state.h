#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/device_table.h"
#include "device/drive_probe.h"
#include "platform/owners.h"
#include "platform/win32_types.h"

namespace kestrix::device {

inline constexpr std::size_t PassThroughBufferSize = 65616;

// What the ASPI transport keeps between its calls. The completion routine may run on
// another thread: it writes its results, then publishes the done flag with release
// ordering; the waiting thread reads the flag with acquire ordering before the results.
struct AspiState {
    platform::UniqueModule library;
    platform::ProcAddress getSupportInfoEntry = 0;
    platform::ProcAddress sendCommandEntry = 0;
    std::uint32_t supportInfo = 0;
    std::atomic<std::uint8_t> done{0};
    std::atomic<std::uint8_t> error{0};
    std::atomic<std::uint8_t> match{0};
    std::uint8_t matchAdapter = 0;
    std::uint8_t matchTarget = 0;
    std::uint8_t ispStatus = 0;
};

// The device subsystem's process-wide state: the table, the information answer, the
// pass-through buffer, the open handles, the ASPI state and the hardware code text of the
// device identified last (the application takes it over after each command).
struct DeviceState {
    DeviceTable table;
    DeviceInfoBlock infoBlock{};
    std::array<std::uint8_t, PassThroughBufferSize> passThroughBuffer{};
    platform::UniqueHandle driveHandle;
    platform::UniqueHandle selfDriverHandle;
    platform::UniqueHandle portDriverHandle;
    AspiState aspi;
    std::optional<std::string> hardwareCodeText;
    // What the last drive-letter discovery found at each present letter, in letter order.
    std::vector<DriveProbe> driveProbes;
};

}  // namespace kestrix::device
