#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/device_table.h"
#include "device/drive_probe.h"
#include "device/open_transports.h"

namespace kestrix::device {

// The device subsystem's process-wide state: the table, the information answer, the hardware
// code text of the device identified last (the application takes it over after each command)
// and the transports kept open between commands. Every handle, request buffer and the ASPI
// state live inside the transport of their family, which `transports` owns.
struct DeviceState {
    DeviceTable table;
    DeviceInfoBlock infoBlock{};
    std::optional<std::string> hardwareCodeText;
    // What the last drive-letter discovery found at each present letter, in letter order.
    std::vector<DriveProbe> driveProbes;
    OpenTransports transports;
};

}  // namespace kestrix::device
