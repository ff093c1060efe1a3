#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "app/system.h"

namespace kestrix::app {

struct DeviceReport {
    std::string hardwareCodeText;
    std::string reportText;  // the report area
    std::string deviceName;  // the device name box
};

// Builds the report of the selected device: the report text so far, the identity block and
// the summary, and the device name with its drive letters.
[[nodiscard]] DeviceReport BuildDeviceReport(const core::AppState& app,
                                             const device::DeviceTable& table);

// A firmware revision record as the report shows it: "1.02.03-2005-12-13[OEM-01][CEM-0a]".
[[nodiscard]] std::string RevisionRecordText(const std::array<std::uint8_t, 8>& record);

// Shows the report in the main dialog and updates the hardware code text and the current
// slot count from the selected record.
void ShowDeviceReport(System& system);

}  // namespace kestrix::app
